#pragma once
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// A user name as the recorder's database compares it: Unicode case folded and trailing blanks
// removed, so that "ŁUKASZ " and "łukasz" count as one user. Bytes that are not UTF-8 count as
// U+FFFD.
std::string UserNameAsCompared(const std::string& name);

// Failed password checks per user name (as compared), across every session of the process, on
// every path that checks a password. After five failures within a minute, the name's password
// is checked at most once per second, then once per two, then once per four. An attempt that
// comes earlier is told how long to wait and reserves nothing, so that no amount of guessing
// holds the name's owner off for longer than the current pause. A browser that shows the name's
// valid sign-in cookie has a lane of its own for the name, with its own count and pauses.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kFreeFailures = 5;
  static constexpr std::chrono::seconds kWindow{60};

  // Whose count a check goes to: `name`'s shared one, or the lane that `lane` names (the
  // browser's valid sign-in cookie for the name).
  struct Key {
    std::string name;
    std::string lane;  // empty: the name's shared count
  };

  // The process's one throttle.
  static LoginThrottle& Shared();

  // An attempt at `now`: nullopt when its password may be checked now, which counts as a
  // failure until Succeeded says otherwise; else how long until the next check may be made.
  std::optional<Clock::duration> Admit(const Key& key, Clock::time_point now);
  // The password was right: the count that the check went to starts afresh.
  void Succeeded(const Key& key);

 private:
  struct Count {
    std::deque<Clock::time_point> failures;  // within the last window
    Clock::time_point lastChecked;
    size_t slowedChecks = 0;  // made since the count reached kFreeFailures
  };
  struct Name {
    Count shared;
    std::map<std::string, Count> lanes;
    std::optional<Clock::time_point> logged;  // when the log last named it slowed
  };
  static bool Forget(Count& count, Clock::time_point now);  // true when no failure is left
  static std::optional<Clock::duration> Admit(Count& count, Clock::time_point now);
  void LogSlowed(const std::string& name, Name& slowed, const Count& count, Clock::time_point now);
  void ForgetQuietNames(Clock::time_point now);
  static void ForgetQuietLanes(Name& name, Clock::time_point now);

  std::mutex lock_;
  std::map<std::string, Name> names_;
  Clock::time_point lastSweep_;
};
