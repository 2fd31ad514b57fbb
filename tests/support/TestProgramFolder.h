#pragma once
#include <string>

namespace testsupport {

// A throw-away program folder: Brimcade.ini on an SQLite database with the recorder's schema and
// the daily log switched on, plus the folders an installation has (Log, Files, Temp/Reports,
// VR/Player, VR/files, VR/rpt, Img). It becomes the program folder of the process.
class TestProgramFolder {
 public:
  static constexpr const char* kCodecKey = "0x01234567,0x89ABCDEF,0xFEDCBA98,0x76543210";
  static constexpr const char* kArchivePassword = "demo-archive-pass";

  explicit TestProgramFolder(const std::string& nameHint = "brimcade");
  ~TestProgramFolder();
  TestProgramFolder(const TestProgramFolder&) = delete;
  TestProgramFolder& operator=(const TestProgramFolder&) = delete;

  const std::string& Path() const { return path_; }  // ends with '/'
  std::string Database() const { return path_ + "brimcade.db"; }
  std::string SettingsFile() const { return path_ + "Brimcade.ini"; }

  void SetIni(const std::string& section, const std::string& key, const std::string& value);
  void WriteIni(const std::string& content);  // replaces the whole file
  std::string TodayLog() const;               // today's log file, empty when there is none
  void Exec(const std::string& sql) const;    // runs one statement on the database directly

 private:
  std::string path_;
};

// Makes a database file unreadable in place, as a database that went away is to the connections
// open on it, until the outage ends.
class DatabaseOutage {
 public:
  explicit DatabaseOutage(std::string file);
  ~DatabaseOutage() { End(); }
  DatabaseOutage(const DatabaseOutage&) = delete;
  DatabaseOutage& operator=(const DatabaseOutage&) = delete;
  void End();

 private:
  std::string file_;
  std::string header_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace testsupport
