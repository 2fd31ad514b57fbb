/*
 * Writes server failures to standard error and, with a local timestamp, appended to a log file in
 * the program folder. Messages that may flood first pass a single process-wide RepeatedLines
 * filter, which decides what reaches the same writer.
 */
#include "web/ServerLog.h"

#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>

#include "base/DailyLog.h"
#include "base/ProgramFolder.h"
#include "base/RepeatedLines.h"

namespace web {

// Messages may carry request text, so control characters are escaped: one message, one line.
void LogServerError(const std::string& raw) {
  const std::string message = base::EscapeControls(raw);
  static std::mutex lock;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // The stamp is formatted before the lock is taken, and the lock keeps lines from different
  // threads whole in both outputs.
  std::lock_guard<std::mutex> guard(lock);
  std::cerr << message << std::endl;
  std::ofstream(base::ProgramFolder() + "BrimcadeQV.log", std::ios::app)
      << stamp << " " << message << "\n";
}

void LogRepeatedServerError(const std::string& kind, const std::string& message,
                            std::chrono::seconds interval) {
  // One filter shared by every caller, so the counts for a kind add up across threads.
  static base::RepeatedLines repeated;
  if (const auto line = repeated.Admit(kind, message, interval)) LogServerError(*line);
}

}  // namespace web
