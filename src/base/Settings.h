#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace base {

// One reading of an ini file with the Windows profile-file rules: section and key names match
// without regard to case, values are trimmed and lose one pair of surrounding quotes, values are
// cut at 2,047 characters. Nothing is cached: each reader opens, reads and closes the file.
class IniFile {
 public:
  // Reads the file now; a missing file reads as empty, one that cannot be read throws
  // FileReadError. A byte-order mark is skipped.
  explicit IniFile(std::string path);

  std::optional<std::string> Find(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // A whole number, decimal or with the prefix "0x"; anything else gives the fallback.
  int64_t ReadInteger(const std::string& section, const std::string& key, int64_t fallback) const;
  // 0 is false, any other whole number true; a word or a missing key gives the fallback.
  bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;
  std::vector<std::string> ReadSection(const std::string& section) const;  // key names

  const std::string& Path() const { return path_; }

 private:
  struct Entry {
    std::string section, key, value;
  };
  std::string path_;
  std::vector<Entry> entries_;
};

// Parses a whole number written in decimal or in hexadecimal with the prefix "0x".
std::optional<int64_t> ParseWholeNumber(const std::string& text);

// The installation's settings file, Brimcade.ini in the program folder.
std::string SettingsPath();
IniFile ReadSettings();

// Writes IsDecrypting in section SYSTEM as "1" or "0". Only that line changes (it is added when
// missing); every other line, its line ending and a byte-order mark are kept. The program's
// processes write one at a time (an advisory lock on the file's ".lock" beside it). The file is
// replaced atomically, never from a reading that failed or found it empty, and only while it is
// still the file that was read.
void WriteIsDecrypting(bool value);
bool ReadIsDecrypting();

// Exposed for tests: writes one value into an ini file the way WriteIsDecrypting does.
void WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);

}  // namespace base
