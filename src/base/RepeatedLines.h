#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace base {

// Keeps a log readable while one kind of line repeats (a flood of refused visitors, a name under
// attack): the first line of a kind is written, then at most one per the kind's interval, and a
// written line tells how many of its kind were left out before it.
class RepeatedLines {
 public:
  using Clock = std::chrono::steady_clock;

  // The line to write for `message` of `kind` at `now`: the message, followed by
  // " (N more like this)" when N lines of the kind were left out since the last one written;
  // nothing when this one is left out.
  std::optional<std::string> Admit(const std::string& kind, const std::string& message,
                                   Clock::duration interval, Clock::time_point now = Clock::now());

 private:
  struct Kind {
    Clock::time_point written;
    Clock::duration interval;
    long leftOut = 0;
  };
  // Kinds may be made of request text (user names): past this many, those whose interval has
  // passed are forgotten, with the count of lines they left out.
  static constexpr size_t kKindsKept = 4096;
  void ForgetPassed(Clock::time_point now);

  std::mutex lock_;
  std::unordered_map<std::string, Kind> kinds_;
};

}  // namespace base
