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

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace testsupport
