/*
 * Rate-limits log lines of each kind and counts the ones it holds back.
 */
#include "base/RepeatedLines.h"

#include <iterator>

namespace base {

void RepeatedLines::ForgetPassed(Clock::time_point now) {
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    // A forgotten kind loses its left-out count and starts afresh, as if never seen.
    it = now - it->second.written >= it->second.interval ? kinds_.erase(it) : std::next(it);
  }
}

std::optional<std::string> RepeatedLines::Admit(const std::string& kind, const std::string& message,
                                                Clock::duration interval, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  if (kinds_.size() >= kKindsKept && kinds_.count(kind) == 0) ForgetPassed(now);
  const auto [found, fresh] = kinds_.try_emplace(kind, Kind{now, interval});
  Kind& seen = found->second;
  if (fresh) return message;
  // Example with an interval of 60 s: of lines at 0, 10 and 20 s, the first is written and two are
  // left out. A line at 70 s is written with " (2 more like this)".
  if (now - seen.written < seen.interval) {
    ++seen.leftOut;
    return std::nullopt;
  }
  std::string line = message;
  if (seen.leftOut > 0) line += " (" + std::to_string(seen.leftOut) + " more like this)";
  seen = Kind{now, interval};
  return line;
}

}  // namespace base
