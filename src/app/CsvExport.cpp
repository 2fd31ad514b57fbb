#include "app/CsvExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "base/ProgramFolder.h"

namespace app {
namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr std::string_view kUnfitNameCharacters = "/\\:*?\"<>|";

std::string DateLine(const std::string& label, CsvExport::Date date) {
  return label + std::to_string(date.day) + "-" + std::to_string(date.month) + "-" +
         std::to_string(date.year);
}

// Digits with at most one decimal point, after an optional sign: what a spreadsheet reads as a
// plain number, such as an international caller number (+441234567890).
bool IsPlainNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  bool digit = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool RunsAsFormula(const std::string& text) {
  if (text.empty() || std::string_view("=+-@\t\r").find(text[0]) == std::string_view::npos) {
    return false;
  }
  return !IsPlainNumber(text);
}

// The windows-1252 byte of a code point from U+0100 up, or of the C1 range.
std::optional<char> Windows1252Special(uint32_t codePoint) {
  static constexpr std::array<uint16_t, 32> kHighHalf = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  for (size_t i = 0; i < kHighHalf.size(); ++i) {
    if (kHighHalf[i] != 0 && kHighHalf[i] == codePoint) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// Decodes one UTF-8 sequence at `at`; nothing (and one byte consumed) for a malformed one.
std::optional<uint32_t> DecodeUtf8(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int length = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
  if (lead > 0xF4) length = -1;
  if (length < 0 || at + length > text.size()) return std::nullopt;
  uint32_t codePoint = lead & (0x3F >> length);
  for (int i = 0; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallest[length] || codePoint > 0x10FFFF) return std::nullopt;
  at += length;
  return codePoint;
}

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      throw std::runtime_error("Cannot create file " + path);
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    throw std::runtime_error("Cannot create file " + path);
  }
}

}  // namespace

CsvExport::CsvExport(const std::string& title, Date start, Date end)
    : lines_{title, DateLine("Start Date: ", start), DateLine("End Date: ", end), ""} {}

void CsvExport::AddFields(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) line += CsvField(field) + ",";
  lines_.push_back(std::move(line));
}

std::string CsvExport::Bytes() const {
  std::string text;
  for (const std::string& line : lines_) text += line + kLineEnd;
  return ToWindows1252(text + kLineEnd);
}

CsvExport::Saved CsvExport::Save(const std::string& name, std::time_t now) const {
  const std::string folder = base::ProgramFolder() + "Temp/Reports/";
  const std::string stem = name + ExportTimeStamp(now);
  Saved saved{folder + stem + ".csv", stem + ".csv"};
  if (name.find_first_of(kUnfitNameCharacters) != std::string::npos) {
    throw std::runtime_error("Cannot create file " + saved.path);
  }
  const std::string bytes = Bytes();
  // O_EXCL gives every export a file of its own; a name already taken gets a number.
  for (int copy = 2;; ++copy) {
    const int fd = ::open(saved.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      WriteAll(fd, bytes, saved.path);
      return saved;
    }
    if (errno != EEXIST) throw std::runtime_error("Cannot create file " + saved.path);
    saved.path = folder + stem + " (" + std::to_string(copy) + ").csv";
  }
}

std::string CsvField(const std::string& text) {
  std::string field = RunsAsFormula(text) ? "'" + text : text;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    const std::optional<uint32_t> codePoint = DecodeUtf8(utf8, at);
    if (!codePoint) {
      out += '?';
    } else if (*codePoint < 0x80 || (*codePoint >= 0xA0 && *codePoint <= 0xFF)) {
      out += static_cast<char>(*codePoint);
    } else {
      out += Windows1252Special(*codePoint).value_or('?');
    }
  }
  return out;
}

std::string ExportTimeStamp(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%d%m%y %H%M%S", &local);
  return stamp;
}

}  // namespace app
