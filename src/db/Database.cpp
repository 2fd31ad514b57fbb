#include "db/Database.h"

#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "db/SqliteNocase.h"

namespace db {
namespace {

// Braces a value only where it could end or add a keyword; some drivers take no braces at all.
std::string Braced(const std::string& value) {
  const bool plain = value.find_first_of(";{}=") == std::string::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool OdbcDriverIsSqlite(const ConnectionSettings& settings) {
  return Lower(settings.odbcDriver).find("sqlite") != std::string::npos;
}

// Sessions read the file through a mapping of the kernel's page cache, so that all of them share
// one copy of its pages instead of each copying them into a cache of its own (up to the limit
// SQLite is built with, 2 GB on Debian; pages beyond it are read as before).
constexpr const char* kSqliteMmapSize = "pragma mmap_size = 2147418112";
// Read through the mapping, pages bypass the connection's own cache: it holds the pages the
// session writes and bounds the memory its sorts take before they spill to temporary files. It
// grows only as it is used, and goes with the connection when the session rests.
constexpr const char* kSqliteCacheSize = "pragma cache_size = -16384";

// Before SQLite starts, once: it counts every allocation under one process-wide mutex unless
// told not to, and with a connection per session hundreds of threads would queue on it; and
// every connection would take a block for twenty pages of cache at its first read and keep it
// for its life, which thousands of idle sessions cannot afford.
void ConfigureSqlite() {
  static const bool once = [] {
    sqlite_api::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite_api::sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    return true;
  }();
  (void)once;
}

Dialect DialectFor(const ConnectionSettings& settings) {
  const bool sqlite = settings.engine == Engine::Sqlite || OdbcDriverIsSqlite(settings);
  return Dialect(sqlite ? Dialect::Kind::Sqlite : Dialect::Kind::TSql);
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::string SqliteConnectString(const std::string& file) {
  std::string quoted;
  for (char c : file) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return "db=\"" + quoted + "\" timeout=30";
}

std::string DoubleText(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string DateTimeText(const std::tm& tm) {
  char buffer[96];
  if (tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  return buffer;
}

// The native statement of a SQLite query, positioned on the row that SOCI has just fetched;
// none through ODBC.
sqlite_api::sqlite3_stmt* SqliteStatement(soci::session& session, soci::statement& statement) {
  if (session.get_backend_name() != "sqlite3") return nullptr;
  return static_cast<soci::sqlite3_statement_backend*>(statement.get_backend())->stmt_;
}

// SQLite keeps whatever a column is given, and SOCI reads a column declared integer as an
// integer, which would cut 3600.5 to 3600 and read a word as 0: a value stored as anything but
// an integer is read as SQLite's text of it.
std::optional<std::string> NonIntegerText(sqlite_api::sqlite3_stmt* sqlite, std::size_t i) {
  const int column = static_cast<int>(i);
  if (!sqlite || sqlite_api::sqlite3_column_type(sqlite, column) == SQLITE_INTEGER) {
    return std::nullopt;
  }
  const auto* text = sqlite_api::sqlite3_column_text(sqlite, column);
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite_api::sqlite3_column_bytes(sqlite, column)));
}

std::optional<std::string> ColumnText(const soci::row& row, std::size_t i,
                                      sqlite_api::sqlite3_stmt* sqlite) {
  if (row.get_indicator(i) == soci::i_null) return std::nullopt;
  const soci::data_type type = row.get_properties(i).get_data_type();
  if (type == soci::dt_integer || type == soci::dt_long_long ||
      type == soci::dt_unsigned_long_long) {
    if (std::optional<std::string> stored = NonIntegerText(sqlite, i)) return stored;
  }
  switch (type) {
    case soci::dt_string:
    case soci::dt_xml:
    case soci::dt_blob:
      return row.get<std::string>(i);
    case soci::dt_double:
      return DoubleText(row.get<double>(i));
    case soci::dt_integer:
      return std::to_string(row.get<int>(i));
    case soci::dt_long_long:
      return std::to_string(row.get<long long>(i));
    case soci::dt_unsigned_long_long:
      return std::to_string(row.get<unsigned long long>(i));
    case soci::dt_date:
      return DateTimeText(row.get<std::tm>(i));
  }
  return std::nullopt;
}

// SOCI's full message appends the statement with its bound values: only the database's own
// message is passed on, so no bound value (a password, say) reaches a log.
Error DatabaseError(const soci::soci_error& e) {
  return Error(e.get_error_message());
}

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Calls `marker(position, name)` for each parameter marker of the statement, found as SOCI finds
// them: ':' and a name, outside single quotes; "::" is no marker.
template <class F>
void ForEachMarker(const std::string& sql, F marker) {
  bool quoted = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\'') quoted = !quoted;
    if (quoted || sql[i] != ':' || i + 1 == sql.size()) continue;
    if (sql[i + 1] == ':') {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < sql.size() && IsNameCharacter(sql[end])) ++end;
    if (end > i + 1) marker(i, sql.substr(i + 1, end - i - 1));
    i = end - 1;
  }
}

// The statement with a marker of its own for every use of a parameter, and each parameter's
// markers. SOCI's ODBC backend binds a name at its first use only and leaves the others unbound.
struct Markers {
  std::string sql;
  std::map<std::string, std::vector<std::string>> uses;
};

Markers OneMarkerPerUse(const std::string& sql, const Params& params) {
  Markers markers;
  std::set<std::string> taken;
  for (const Param& p : params) {
    markers.uses[p.name];
    taken.insert(p.name);
  }
  ForEachMarker(sql, [&](size_t, const std::string& name) { taken.insert(name); });
  size_t copied = 0;
  ForEachMarker(sql, [&](size_t position, const std::string& name) {
    const auto found = markers.uses.find(name);
    if (found == markers.uses.end()) return;
    std::string marker = name;
    for (size_t n = 2; !found->second.empty() && taken.count(marker); ++n) {
      marker = name + "_" + std::to_string(n);
    }
    taken.insert(marker);
    found->second.push_back(marker);
    markers.sql += sql.substr(copied, position - copied) + ":" + marker;
    copied = position + 1 + name.size();
  });
  markers.sql += sql.substr(copied);
  return markers;
}

// Binds every parameter at each of its uses; the values live in `params`, which outlives the
// statement. A parameter that the statement does not use is left out: binding it fails in a way
// that leaves an ODBC connection unable to close.
soci::details::prepare_temp_type Prepare(soci::session& session, const std::string& sql,
                                         const Params& params) {
  const Markers markers = OneMarkerPerUse(sql, params);
  soci::details::prepare_temp_type prepared = (session.prepare << markers.sql);
  for (const Param& p : params) {
    for (const std::string& marker : markers.uses.at(p.name)) prepared, soci::use(p.value, marker);
  }
  return prepared;
}

}  // namespace

std::string OdbcConnectionString(const ConnectionSettings& settings) {
  std::string text = "DRIVER=" + Braced(settings.odbcDriver) + ";";
  if (OdbcDriverIsSqlite(settings)) return text + "Database=" + Braced(settings.database) + ";";
  text += "SERVER=" + Braced(settings.host) + ";DATABASE=" + Braced(settings.database) + ";";
  if (Lower(settings.odbcDriver).find("freetds") != std::string::npos) {
    text += "ClientCharset=UTF-8;";
  }
  // An integrated login sends no user name or password at all.
  if (settings.windowsAuth) return text + "Trusted_Connection=Yes;";
  return text + "UID=" + Braced(settings.userName) + ";PWD=" + Braced(settings.password) + ";";
}

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::Open(const ConnectionSettings& settings) {
  settings_ = settings;
  dialect_ = DialectFor(settings);
  session_.reset();
  Connect();
}

void Connection::Connect() {
  const ConnectionSettings& settings = *settings_;
  if (settings.engine == Engine::Sqlite && !settings.createMissingFile &&
      !FileExists(settings.database)) {
    throw Error("The database file " + settings.database + " does not exist.");
  }
  try {
    if (settings.engine == Engine::Sqlite) {
      ConfigureSqlite();
      CompareNocaseAsSqlServer();
      session_ = std::make_unique<soci::session>(*soci::factory_sqlite3(),
                                                 SqliteConnectString(settings.database));
      *session_ << kSqliteMmapSize;
      *session_ << kSqliteCacheSize;
    } else {
      if (OdbcDriverIsSqlite(settings)) CompareNocaseAsSqlServer();
      session_ =
          std::make_unique<soci::session>(*soci::factory_odbc(), OdbcConnectionString(settings));
    }
    if (const std::string opening = dialect_.OpeningStatement(); !opening.empty()) {
      *session_ << opening;
    }
  } catch (const soci::soci_error& e) {
    session_.reset();
    throw DatabaseError(e);
  }
}

void Connection::Close() {
  settings_.reset();
  session_.reset();
}

bool Connection::Connected() const {
  return session_ != nullptr;
}

soci::session& Connection::Session() {
  if (!session_) {
    if (!settings_) throw Error("The database connection is not open.");
    Connect();
  }
  return *session_;
}

void Connection::ReleaseMemory() {
  if (session_ && session_->get_backend_name() == "sqlite3") session_.reset();
}

void Connection::ForgetIfDead() {
  if (!session_ || session_->get_backend_name() != "odbc") return;
  auto* backend = static_cast<soci::odbc_session_backend*>(session_->get_backend());
  SQLUINTEGER dead = SQL_CD_FALSE;
  const SQLRETURN result =
      SQLGetConnectAttr(backend->hdbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  if (SQL_SUCCEEDED(result) && dead == SQL_CD_TRUE) session_.reset();
}

void Query::Open(const Params& params) {
  Fetch(params, nullptr);
}

void Query::OpenEach(const std::function<void()>& row, const Params& params) {
  struct Closer {
    Query& query;
    ~Closer() { query.Close(); }
  } closer{*this};
  Fetch(params, &row);
}

void Query::Fetch(const Params& params, const std::function<void()>* eachRow) {
  Close();
  try {
    soci::session& session = connection_.Session();
    soci::row row;
    soci::statement statement = (Prepare(session, sql_, params), soci::into(row));
    statement.execute();
    sqlite_api::sqlite3_stmt* sqlite = SqliteStatement(session, statement);
    while (statement.fetch()) {
      if (names_.empty()) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          names_.push_back(row.get_properties(i).get_name());
          lowerNames_.push_back(Lower(names_.back()));
        }
      }
      if (eachRow) ForgetRows();
      for (std::size_t i = 0; i < row.size(); ++i) {
        const std::optional<std::string> value = ColumnText(row, i, sqlite);
        if (value) texts_ += *value;
        ends_.push_back(texts_.size());
        nulls_.push_back(!value);
      }
      ++rows_;
      if (eachRow) {
        active_ = true;
        (*eachRow)();
      }
    }
  } catch (const soci::soci_error& e) {
    Close();
    connection_.ForgetIfDead();
    throw DatabaseError(e);
  }
  active_ = true;
}

void Query::ExecSQL(const Params& params) {
  Close();
  try {
    soci::statement statement(Prepare(connection_.Session(), sql_, params));
    statement.execute(true);
  } catch (const soci::soci_error& e) {
    connection_.ForgetIfDead();
    throw DatabaseError(e);
  }
}

void Query::Close() {
  active_ = false;
  names_.clear();
  lowerNames_.clear();
  texts_ = std::string();
  ends_ = std::vector<size_t>();
  nulls_ = std::vector<bool>();
  rows_ = 0;
  current_ = 0;
}

void Query::ForgetRows() {
  texts_.clear();
  ends_.clear();
  nulls_.clear();
  rows_ = 0;
  current_ = 0;
}

bool Query::Eof() const {
  return current_ >= rows_;
}
void Query::First() {
  current_ = 0;
}
void Query::Next() {
  if (current_ < rows_) ++current_;
}
int Query::RecordCount() const {
  return static_cast<int>(rows_);
}

bool Query::HasField(const std::string& name) const {
  return std::find(lowerNames_.begin(), lowerNames_.end(), Lower(name)) != lowerNames_.end();
}

std::optional<std::string> Query::FieldValue(const std::string& name) const {
  if (!active_) throw Error("Cannot perform this operation on a closed dataset");
  if (rows_ == 0) return std::nullopt;
  const std::string wanted = Lower(name);
  for (std::size_t i = 0; i < lowerNames_.size(); ++i) {
    if (lowerNames_[i] != wanted) continue;
    if (Eof()) return std::nullopt;
    const size_t cell = current_ * names_.size() + i;
    if (nulls_[cell]) return std::nullopt;
    const size_t begin = cell == 0 ? 0 : ends_[cell - 1];
    return texts_.substr(begin, ends_[cell] - begin);
  }
  throw Error("Field '" + name + "' not found");
}

}  // namespace db
