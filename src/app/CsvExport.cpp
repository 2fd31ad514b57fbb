/*
 * Builds a list export in memory and writes it to a file of its own. Each line is encoded to
 * windows-1252 as it is added, so text_ holds finished bytes. CsvField guards each field against
 * formulas, commas and quotes. Save finds an unused name with O_EXCL, and WriteAll writes and
 * closes the file, removing it on any failure.
 */
#include "app/CsvExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "base/ProgramFolder.h"
#include "base/TextEncoding.h"

namespace app {
namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr std::string_view kUnfitNameCharacters = "/\\:*?\"<>|";

std::string DateLine(const std::string& label, CsvExport::Date date) {
  // No zero padding: a day of 5 is written "5", not "05".
  return label + std::to_string(date.day) + "-" + std::to_string(date.month) + "-" +
         std::to_string(date.year);
}

// Digits with at most one decimal point, after an optional sign: what a spreadsheet reads as a
// plain number, such as an international caller number (+441234567890).
bool IsPlainNumber(std::string_view text) {
  // Only the sign is stripped, so "+" alone has no digit and counts as a formula.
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

// A leading "=", "+", "-", "@", tab or CR marks a formula unless the whole text is a plain number.
// "+441234567890" and "-1.5" stay as they are; "=SUM(A1)" and "-x" get the apostrophe.
bool RunsAsFormula(const std::string& text) {
  if (text.empty() || std::string_view("=+-@\t\r").find(text[0]) == std::string_view::npos) {
    return false;
  }
  return !IsPlainNumber(text);
}

void WriteAll(int fd, std::initializer_list<std::string_view> parts, const std::string& path) {
  for (const std::string_view bytes : parts) {
    size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes counts as a failure too, so the loop cannot spin. The partial file
      // is removed so that no half export is left.
      if (n <= 0) {
        ::close(fd);
        ::unlink(path.c_str());
        throw std::runtime_error("Cannot create file " + path);
      }
      written += static_cast<size_t>(n);
    }
  }
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    throw std::runtime_error("Cannot create file " + path);
  }
}

}  // namespace

CsvExport::CsvExport(const std::string& title, Date start, Date end) {
  for (const std::string& line :
       {title, DateLine("Start Date: ", start), DateLine("End Date: ", end), std::string()}) {
    AddLine(line);
  }
}

// Each line is encoded as it comes, its end included, so that the export holds its text once.
void CsvExport::AddLine(const std::string& line) {
  text_ += base::ToWindows1252(line + kLineEnd);
}

void CsvExport::AddFields(const std::vector<std::string>& fields) {
  std::string line;
  // Every field, the last one included, is followed by a comma: {"a", "b"} gives "a,b,".
  for (const std::string& field : fields) line += CsvField(field) + ",";
  AddLine(line);
}

std::string CsvExport::Bytes() const {
  return text_ + kLineEnd;
}

CsvExport::Saved CsvExport::Save(const std::string& name, std::time_t now) const {
  const std::string folder = base::ProgramFolder() + "Temp/Reports/";
  const std::string stem = name + ExportTimeStamp(now);
  Saved saved{folder + stem + ".csv", stem + ".csv"};
  // Only the name is checked, and before any file is made. The message still names the full path.
  if (name.find_first_of(kUnfitNameCharacters) != std::string::npos) {
    throw std::runtime_error("Cannot create file " + saved.path);
  }
  // O_EXCL gives every export a file of its own; a name already taken gets a number.
  for (int copy = 2;; ++copy) {
    const int fd = ::open(saved.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      WriteAll(fd, {text_, kLineEnd}, saved.path);
      return saved;
    }
    if (errno != EEXIST) throw std::runtime_error("Cannot create file " + saved.path);
    // Only the stored path gets the number: if "<stem>.csv" is taken, "<stem> (2).csv" is tried,
    // then "<stem> (3).csv". downloadName keeps "<stem>.csv".
    saved.path = folder + stem + " (" + std::to_string(copy) + ").csv";
  }
}

std::string CsvField(const std::string& text) {
  // The apostrophe comes before quoting, so "=1,2" becomes '=1,2, which is then wrapped in double
  // quotes for its comma.
  std::string field = RunsAsFormula(text) ? "'" + text : text;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string ExportTimeStamp(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%d%m%y %H%M%S", &local);
  return stamp;
}

}  // namespace app
