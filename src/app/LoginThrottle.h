#pragma once
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// A user name as the recorder's database compares it: letter case folded (ASCII and Latin-1
// letters) and trailing blanks removed, so that "Admin " and "admin" count as one user.
std::string UserNameAsCompared(const std::string& name);

// Failed logins per user name (as compared), across every session of the process. After five
// failures within a minute, attempts for that name are served at most once per second, then
// once per two, then once per four; a name is never locked out, and a success starts afresh.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kFreeFailures = 5;
  static constexpr std::chrono::seconds kWindow{60};

  // The process's one throttle.
  static LoginThrottle& Shared();

  // When an attempt for `name` made at `now` may be served; its slot is kept for it.
  Clock::time_point Admit(const std::string& name, Clock::time_point now);
  void Failed(const std::string& name, Clock::time_point now);
  void Succeeded(const std::string& name);

 private:
  struct Attempts {
    std::deque<Clock::time_point> failures;  // within the last window
    Clock::time_point lastServed;
    int slowed = 0;  // attempts served since the name was slowed
  };
  static void Forget(Attempts& attempts, Clock::time_point now);
  void ForgetQuietNames(Clock::time_point now);

  std::mutex lock_;
  std::map<std::string, Attempts> names_;
  Clock::time_point lastSweep_;
};
