#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace db {

// Every failure of the database layer: connecting, preparing, running, reading a field.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A named parameter: the statement names it ":name"; its value is always bound, never spliced.
struct Param {
  std::string name;
  std::string value;
};
using Params = std::vector<Param>;

enum class Engine { Sqlite, Odbc };

struct ConnectionSettings {
  Engine engine = Engine::Odbc;
  std::string database;  // sqlite: the database file; odbc: the database name
  std::string host;
  std::string userName;
  std::string password;
  std::string odbcDriver = "FreeTDS";
  bool windowsAuth = false;
  // SQLite: create the database file when it does not exist. Only tools that build a database
  // ask for it; the system treats a missing file as an unreachable database.
  bool createMissingFile = false;
};

// The two forms of the few constructs in which T-SQL and SQLite differ. Statements are written
// once, through this object; the T-SQL form is what goes to SQL Server.
class Dialect {
 public:
  enum class Kind { TSql, Sqlite };
  explicit Dialect(Kind kind = Kind::TSql) : kind_(kind) {}
  Kind kind() const { return kind_; }

  std::string Top(int rows) const;                         // "top N " after SELECT, or ""
  std::string Limit(int rows) const;                       // "" or " limit N" at the end
  std::string DateText103(const std::string& expr) const;  // the date as dd/mm/yyyy
  std::string Now() const;                                 // the server's current date and time
  std::string Today() const;                               // the server's current date
  std::string NowLessDays(int days) const;  // the server's current date and time less `days` days
  std::string Concat(const std::string& a, const std::string& b) const;
  std::string DateText(int year, int month, int day) const;  // date text for report statements
  // Run once when a connection opens, so that date texts mean the same under every login
  // language; empty when nothing needs to run.
  std::string OpeningStatement() const;
  // The server's current date less `days` days, in the dashboard's spelling.
  std::string DateDaysAgo(int days) const;

 private:
  Kind kind_;
};

// Builds the ODBC connection string for the settings; values are braced so that no value can
// add a keyword of its own. FreeTDS is asked for UTF-8 text.
std::string OdbcConnectionString(const ConnectionSettings& settings);

// A connection that, once opened, connects again at the next statement when its first opening
// failed or the database dropped it, so that a session goes on once its database is back.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Open(const ConnectionSettings& settings);  // throws Error
  void Close();                                   // no statement connects again afterwards
  bool Connected() const;
  const Dialect& Sql() const { return dialect_; }
  soci::session& Session();  // connects when it has to; throws Error when that fails

  // Gives back what a SQLite connection holds while its session rests: it closes, and with it go
  // its page cache, mapping, parsed schema, working memory and files; the next statement
  // connects again. Nothing on ODBC, where a connection costs a login to the server.
  void ReleaseMemory();

  // Called after a statement failed: a connection that the driver reports dead is let go.
  void ForgetIfDead();

 private:
  void Connect();

  std::optional<ConnectionSettings> settings_;
  std::unique_ptr<soci::session> session_;
  Dialect dialect_;
};

// A query on a connection, in the manner of a dataset component: a statement text, bound
// parameters, and an open result whose rows are read by field name.
class Query {
 public:
  explicit Query(Connection& connection) : connection_(connection) {}

  void SetSQL(std::string sql) { sql_ = std::move(sql); }
  const std::string& SQL() const { return sql_; }

  void Open(const Params& params = {});  // runs a SELECT; the first row is current
  // Runs a SELECT and calls `row` with each row of the result current in turn, holding only that
  // row, so that a large result never sits in memory whole; the query is closed afterwards.
  void OpenEach(const std::function<void()>& row, const Params& params = {});
  void ExecSQL(const Params& params = {});  // runs a statement without result
  void Close();
  bool Active() const { return active_; }

  bool Eof() const;
  void First();
  void Next();
  int RecordCount() const;
  const std::vector<std::string>& FieldNames() const { return names_; }
  bool HasField(const std::string& name) const;

  // The current row's field as text; nullopt for NULL and when there is no current row.
  // Throws Error when the query is closed or the result has no such field.
  std::optional<std::string> FieldValue(const std::string& name) const;

 private:
  // Open, or with `eachRow` OpenEach without its closing.
  void Fetch(const Params& params, const std::function<void()>* eachRow);
  void ForgetRows();

  Connection& connection_;
  std::string sql_;
  bool active_ = false;
  std::vector<std::string> names_;
  std::vector<std::string> lowerNames_;  // for look-ups without regard to case
  // The result row after row, field after field: the texts one after another in one buffer,
  // each cell found through where its text ends, so that large results cost little memory.
  std::string texts_;
  std::vector<size_t> ends_;
  std::vector<bool> nulls_;
  size_t rows_ = 0;
  size_t current_ = 0;
};

}  // namespace db
