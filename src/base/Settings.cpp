#include "base/Settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/ProgramFolder.h"
#include "base/TextEncoding.h"
#include "base/TextFile.h"
#include "base/WorkFiles.h"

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

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return 99;
}

// The program's processes take turns at the settings file through an advisory lock beside it.
// Threads of one process queue on a mutex first, so that a waiting thread holds no descriptor.
class SettingsWriteTurn {
 public:
  explicit SettingsWriteTurn(const std::string& path) : guard_(ProcessLock()) {
    const std::string lockPath = path + ".lock";
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("Cannot lock " + lockPath + ": " + std::strerror(errno));
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const std::string reason = std::strerror(errno);
      close(fd_);
      throw std::runtime_error("Cannot lock " + lockPath + ": " + reason);
    }
  }
  ~SettingsWriteTurn() { close(fd_); }
  SettingsWriteTurn(const SettingsWriteTurn&) = delete;
  SettingsWriteTurn& operator=(const SettingsWriteTurn&) = delete;

 private:
  static std::mutex& ProcessLock() {
    static std::mutex lock;
    return lock;
  }

  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// An editor that rewrites the file in place leaves it empty for a moment: the write waits for
// the editor's text (a while at most) rather than put back a file that holds only the flag.
FileSnapshot WithText(const HeldFile& file) {
  constexpr auto kPatience = std::chrono::seconds(2);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    FileSnapshot snapshot = file.Read();
    if (!snapshot.exists || !snapshot.bytes.empty()) return snapshot;
    if (std::chrono::steady_clock::now() >= deadline) return snapshot;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FileSnapshot ReadFileWithText(const std::string& path) {
  FileSnapshot snapshot = WithText(HeldFile(path));
  if (snapshot.exists && snapshot.bytes.empty()) {
    throw std::runtime_error("Cannot write " + path + ": the file stays empty.");
  }
  return snapshot;
}

// The new text beside the file, named with this process's id so that a start-up after this
// process died removes it; removed again unless it took the file's place.
class ReplacementFile {
 public:
  ReplacementFile(const std::string& path, const std::string& content)
      : path_(TemporaryNameOf(path) + "XXXXXX") {
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
    struct stat original {};
    if (stat(path.c_str(), &original) == 0) fchmod(fd, original.st_mode & 07777);
    size_t written = 0;
    while (written < content.size()) {
      const ssize_t n = write(fd, content.data() + written, content.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    const bool complete = written == content.size() && fsync(fd) == 0;
    const std::string reason = std::strerror(errno);
    close(fd);
    if (!complete) Fail(path, reason);
  }
  ~ReplacementFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Puts the new text where no file was; false when a file appeared there meanwhile.
  bool TakeEmptyPlace(const std::string& path) {
    if (link(path_.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) return false;
      Fail(path, std::strerror(errno));
    }
    return true;
  }

  // Puts the new text in the file's place in one step. Where the file system can swap the two
  // names, the file that stood there is left under this one's name, to be read before it goes.
  void TakePlaceOf(const std::string& path) {
    if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) return;
    if (rename(path_.c_str(), path.c_str()) != 0) Fail(path, std::strerror(errno));
    path_.clear();
  }

  // The file that TakePlaceOf put aside, if the names were swapped.
  std::optional<FileSnapshot> PutAside() const {
    if (path_.empty()) return std::nullopt;
    return WithText(HeldFile(path_));
  }

 private:
  [[noreturn]] void Fail(const std::string& path, const std::string& reason) {
    unlink(path_.c_str());
    path_.clear();
    throw std::runtime_error("Cannot write " + path + ": " + reason);
  }

  std::string path_;
};

// The file's bytes with the key set; its byte-order mark stays in front of the first line.
std::string WithValue(std::string_view bytes, const std::string& section, const std::string& key,
                      const std::string& value) {
  const std::string_view text = WithoutByteOrderMark(bytes);
  std::vector<Line> lines = SplitLines(std::string(text));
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

  std::string content(bytes.substr(0, bytes.size() - text.size()));
  for (const Line& line : lines) content += line.text + line.end;
  return content;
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
  const std::string text = FileTextAsUtf8(ReadFileBytes(path_).value_or(""));
  for (const Line& line : SplitLines(text)) {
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

// Another writer (an editor, another process of the program) may change the file between the
// reading and the rename: the file is read again until it was the same just before the rename.
// A writer that comes after that check still gets its text carried over: an editor that rewrites
// the file in place writes into the file that the rename puts aside, which is held open, and one
// that renames its own file into place leaves it where the swap of names puts it aside.
void WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
  constexpr int kAttempts = 100;
  const SettingsWriteTurn turn(path);
  FileSnapshot expected = ReadFileWithText(path);
  std::string text = expected.bytes;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    ReplacementFile replacement(path, WithValue(text, section, key, value));
    const HeldFile checked(path);
    if (checked.Read() != expected) {
      expected = ReadFileWithText(path);
      text = expected.bytes;
      continue;
    }
    if (!expected.exists) {
      if (replacement.TakeEmptyPlace(path)) return;
      expected = ReadFileWithText(path);
      text = expected.bytes;
      continue;
    }
    replacement.TakePlaceOf(path);
    const std::optional<FileSnapshot> aside = replacement.PutAside();
    const FileSnapshot late = aside ? *aside : WithText(checked);
    if (late.bytes.empty() || late.bytes == expected.bytes) return;
    text = late.bytes;
    expected = ReadFileSnapshot(path);
  }
  throw std::runtime_error("Cannot write " + path + ": the file keeps changing.");
}

void WriteIsDecrypting(bool value) {
  WriteIniValue(SettingsPath(), "SYSTEM", "IsDecrypting", value ? "1" : "0");
}

bool ReadIsDecrypting() {
  return ReadSettings().ReadBool("SYSTEM", "IsDecrypting", false);
}

}  // namespace base
