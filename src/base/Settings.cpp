#include "base/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "base/ProgramFolder.h"
#include "base/TextEncoding.h"

namespace base {
namespace {

constexpr size_t kMaxValueLength = 2047;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Unquoted(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A line of the file with the line end it had, so a rewrite keeps both.
struct Line {
  std::string text;
  std::string end;
};

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t next = content.find('\n', pos);
    if (next == std::string::npos) {
      lines.push_back({content.substr(pos), ""});
      break;
    }
    const bool cr = next > pos && content[next - 1] == '\r';
    lines.push_back({content.substr(pos, next - pos - (cr ? 1 : 0)), cr ? "\r\n" : "\n"});
    pos = next + 1;
  }
  return lines;
}

std::optional<std::string> SectionName(const std::string& line) {
  const std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return std::nullopt;
  const size_t close = trimmed.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(trimmed.substr(1, close - 1));
}

std::optional<std::string> KeyName(const std::string& line) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return std::nullopt;
  return Trim(line.substr(0, equals));
}

void ReplaceFileAtomically(const std::string& path, const std::string& content) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
  struct stat original {};
  if (stat(path.c_str(), &original) == 0) fchmod(fd, original.st_mode & 07777);
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool complete = written == content.size() && fsync(fd) == 0;
  close(fd);
  if (!complete || rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temp.c_str());
    throw std::runtime_error("Cannot write " + path + ": " + reason);
  }
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return 99;
}

std::mutex& SettingsWriteLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::optional<int64_t> ParseWholeNumber(const std::string& raw) {
  const std::string text = Trim(raw);
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  int base = 10;
  if (text.size() - pos > 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= text.size()) return std::nullopt;
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos]);
    if (digit >= base) return std::nullopt;
    if (value > (INT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return negative ? -value : value;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::string section;
  for (const Line& line : SplitLines(FileTextAsUtf8(ReadWholeFile(path_)))) {
    if (auto name = SectionName(line.text)) {
      section = *name;
    } else if (auto key = KeyName(line.text)) {
      const std::string value = line.text.substr(line.text.find('=') + 1);
      entries_.push_back({section, *key, Unquoted(Trim(value))});
    }
  }
}

std::optional<std::string> IniFile::Find(const std::string& section, const std::string& key) const {
  for (const Entry& e : entries_) {
    if (SameName(e.section, section) && SameName(e.key, key)) return e.value;
  }
  return std::nullopt;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& fallback) const {
  return Find(section, key).value_or(fallback);
}

int64_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int64_t fallback) const {
  const auto value = Find(section, key);
  if (!value) return fallback;
  return ParseWholeNumber(*value).value_or(fallback);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  for (const Entry& e : entries_) {
    if (SameName(e.section, section)) keys.push_back(e.key);
  }
  return keys;
}

std::string SettingsPath() {
  return ProgramFolder() + "Brimcade.ini";
}

IniFile ReadSettings() {
  return IniFile(SettingsPath());
}

void WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
  std::lock_guard<std::mutex> guard(SettingsWriteLock());
  std::vector<Line> lines = SplitLines(ReadWholeFile(path));
  const std::string eol = lines.empty() || lines.front().end.empty() ? "\r\n" : lines.front().end;

  std::optional<size_t> sectionLine, lastInSection;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      if (sectionLine) break;
      if (SameName(*name, section)) sectionLine = lastInSection = i;
    } else if (sectionLine) {
      if (auto k = KeyName(lines[i].text); k && SameName(*k, key)) {
        lines[i].text = *k + "=" + value;
        lastInSection.reset();
        break;
      }
      if (!Trim(lines[i].text).empty()) lastInSection = i;
    }
  }
  if (!sectionLine) {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
    lines.push_back({"[" + section + "]", eol});
    lastInSection = lines.size() - 1;
  }
  if (lastInSection) {
    Line& after = lines[*lastInSection];
    if (after.end.empty()) after.end = eol;
    lines.insert(lines.begin() + static_cast<long>(*lastInSection) + 1, {key + "=" + value, eol});
  }

  std::string content;
  for (const Line& line : lines) content += line.text + line.end;
  ReplaceFileAtomically(path, content);
}

void WriteIsDecrypting(bool value) {
  WriteIniValue(SettingsPath(), "SYSTEM", "IsDecrypting", value ? "1" : "0");
}

bool ReadIsDecrypting() {
  return ReadSettings().ReadBool("SYSTEM", "IsDecrypting", false);
}

}  // namespace base
