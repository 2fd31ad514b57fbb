/*
 * Builds a throw-away program folder for tests: a unique temporary directory with the
 * installation's subfolders, a settings file and a fresh SQLite database holding the schema. The
 * constructor writes the settings file, makes the folder the process's program folder, then
 * creates the database through its own connection; the destructor deletes the whole tree.
 * DatabaseOutage zeroes a database file's header and writes the saved bytes back when it ends. The
 * file helpers read and write whole files in binary mode.
 */
#include "TestProgramFolder.h"

#include <soci/soci.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/DailyLog.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"
#include "db/Schema.h"

namespace testsupport {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, which TodayLog relies on when no log exists
// yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Any old content is truncated; checking the stream afterwards catches open and write failures
// alike.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The header holds the file's change counter, so every connection reads the file again and
// finds no database in it.
constexpr size_t kSqliteHeaderSize = 100;

// Opening for both reading and writing keeps the rest of the file and replaces only its first
// bytes; this mode does not create a missing file.
void OverwriteStart(const std::string& path, const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot overwrite " + path);
}

// Saves up to the first 100 bytes and zeroes exactly that many, so a file shorter than the header
// keeps its length when restored.
DatabaseOutage::DatabaseOutage(std::string file)
    : file_(std::move(file)), header_(ReadFile(file_).substr(0, kSqliteHeaderSize)) {
  OverwriteStart(file_, std::string(header_.size(), '\0'));
}

// Clearing header_ makes End act once: a second End or the destructor then writes nothing.
void DatabaseOutage::End() {
  if (!header_.empty()) OverwriteStart(file_, header_);
  header_.clear();
}

TestProgramFolder::TestProgramFolder(const std::string& nameHint) {
  // mkdtemp replaces the trailing XXXXXX in place with unique characters and creates the
  // directory, so the pattern string becomes the path.
  std::string pattern = (fs::temp_directory_path() / (nameHint + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
  for (const char* folder :
       {"Log", "Files", "Temp/Reports", "VR/Player", "VR/files", "VR/rpt", "Img"}) {
    fs::create_directories(path_ + folder);
  }
  // Lines end in CR LF; the [Server] section names the SQLite driver and the file name that
  // Database() returns.
  WriteIni(std::string("[SERVER]\r\nbound=1\r\nip=127.0.0.1\r\nport=8080\r\n") +
           "[Server]\r\nDriver=sqlite\r\nDatabaseName=brimcade.db\r\n" + "[SYSTEM]\r\nCodecKey=" +
           kCodecKey + "\r\nArchivePassword=" + kArchivePassword + "\r\n");
  base::SetProgramFolder(path_);

  db::Connection connection;
  db::ConnectionSettings settings;
  settings.engine = db::Engine::Sqlite;
  settings.database = Database();
  // Only this first connection may create the file; Exec opens it without this flag.
  settings.createMissingFile = true;
  connection.Open(settings);
  db::CreateSchema(connection);
  // The class comment describes this row as the daily log switched on.
  connection.Session() << "insert into tbl_system(field, value) values('blNoLogs', '0')";
}

TestProgramFolder::~TestProgramFolder() {
  // The error_code overload keeps remove_all from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TestProgramFolder::SetIni(const std::string& section, const std::string& key,
                               const std::string& value) {
  base::WriteIniValue(SettingsFile(), section, key, value);
}

void TestProgramFolder::WriteIni(const std::string& content) {
  WriteFile(SettingsFile(), content);
}

std::string TestProgramFolder::TodayLog() const {
  return ReadFile(base::LogFilePath(base::Clock::now()));
}

// Each call opens and closes its own connection, apart from any connection the code under test
// holds.
void TestProgramFolder::Exec(const std::string& sql) const {
  db::Connection connection;
  db::ConnectionSettings settings;
  settings.engine = db::Engine::Sqlite;
  settings.database = Database();
  connection.Open(settings);
  connection.Session() << sql;
}

}  // namespace testsupport
