/*
 * Writes log lines to a per-day file and to standard error, escaping control characters so one
 * message stays one line. Printable ASCII and valid UTF-8 are kept as they are, and everything
 * else is escaped. AppendLogLine builds the line and path first, then appends under one
 * process-wide lock.
 */
#include "base/DailyLog.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "base/ProgramFolder.h"
#include "base/TextEncoding.h"

namespace base {
namespace {

std::tm LocalTime(Clock::time_point when) {
  const std::time_t t = Clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string Format(const char* pattern, const std::tm& tm) {
  char buffer[64];
  // strftime returns 0 when the text does not fit in 64 bytes, which gives an empty string.
  const size_t length = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, length);
}

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

void AppendEscaped(const char* format, unsigned value, std::string& out) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, format, value);
  out += escaped;
}

void AppendAscii(unsigned char byte, std::string& out) {
  // DEL and every byte below 0x20 count as controls; for example ESC (0x1B) becomes "\x1B".
  if (byte >= 0x20 && byte != 0x7F) {
    out += static_cast<char>(byte);
  } else if (byte == '\r') {
    out += "\\r";
  } else if (byte == '\n') {
    out += "\\n";
  } else if (byte == '\t') {
    out += "\\t";
  } else {
    AppendEscaped("\\x%02X", byte, out);
  }
}

// C1 controls and the Unicode line and paragraph separators break or rewrite lines in the
// terminals and viewers that show a log, as C0 controls do.
bool IsLineBreaking(uint32_t codePoint) {
  return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029;
}

}  // namespace

std::string LogFilePath(Clock::time_point day) {
  // %d%m%y names one file per local calendar day, day first, with a two-digit year.
  return ProgramFolder() + "Log/Tazmo" + Format("%d%m%y", LocalTime(day)) + ".log";
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      AppendAscii(byte, out);
      ++at;
    } else if (const std::optional<uint32_t> codePoint = NextCharacter(text, at); !codePoint) {
      for (size_t i = start; i < at; ++i) {
        AppendEscaped("\\x%02X", static_cast<unsigned char>(text[i]), out);
      }
    } else if (IsLineBreaking(*codePoint)) {
      AppendEscaped("\\u%04X", *codePoint, out);
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  return out;
}

void AppendLogLine(const std::string& message, Clock::time_point now) {
  try {
    const std::string line =
        Format("%d/%m/%y %H:%M:%S -> ", LocalTime(now)) + EscapeControls(message) + "\r\n";
    const std::string path = LogFilePath(now);
    std::lock_guard<std::mutex> guard(LogLock());
    // fopen creates the file but never the folder: a missing Log folder loses the line.
    if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
  } catch (...) {
    // The log never fails its caller.
  }
}

void DebugOutput(const std::string& message) {
  const std::string record = "Brimcade-LOG-Marrowfin:" + EscapeControls(message) + "\n";
  std::fwrite(record.data(), 1, record.size(), stderr);
}

}  // namespace base
