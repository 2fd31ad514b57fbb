#include "base/DailyLog.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/ProgramFolder.h"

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
  const size_t length = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, length);
}

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string LogFilePath(Clock::time_point day) {
  return ProgramFolder() + "Log/Tazmo" + Format("%d%m%y", LocalTime(day)) + ".log";
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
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
