#include "app/LoginThrottle.h"

#include <algorithm>
#include <array>

#include "web/ServerLog.h"

namespace {

constexpr std::array<std::chrono::seconds, 3> kPauses = {
    std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
constexpr size_t kNamesBeforeSweep = 1024;

// The Latin-1 capitals sit 0x20 below their small letters, as in ASCII (U+00D7 is no letter).
void FoldLetter(std::string& text, size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte >= 'A' && byte <= 'Z') {
    text[i] = static_cast<char>(byte + 0x20);
  } else if (byte == 0xC3 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9E && next != 0x97) text[i + 1] = static_cast<char>(next + 0x20);
    ++i;
  }
}

}  // namespace

std::string UserNameAsCompared(const std::string& name) {
  std::string compared = name.substr(0, name.find_last_not_of(' ') + 1);
  for (size_t i = 0; i < compared.size(); ++i) FoldLetter(compared, i);
  return compared;
}

LoginThrottle& LoginThrottle::Shared() {
  static LoginThrottle throttle;
  return throttle;
}

void LoginThrottle::Forget(Attempts& attempts, Clock::time_point now) {
  while (!attempts.failures.empty() && now - attempts.failures.front() >= kWindow) {
    attempts.failures.pop_front();
  }
}

LoginThrottle::Clock::time_point LoginThrottle::Admit(const std::string& name,
                                                      Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  Attempts& attempts = names_[name];
  Forget(attempts, now);
  if (attempts.failures.size() < kFreeFailures) {
    attempts.slowed = 0;
    attempts.lastServed = now;
    return now;
  }
  if (attempts.slowed == 0) {
    web::LogServerError("Logins of user name '" + name + "' are slowed: " +
                        std::to_string(attempts.failures.size()) + " failed within a minute.");
  }
  const auto pause = kPauses[std::min<size_t>(attempts.slowed, kPauses.size() - 1)];
  attempts.lastServed = std::max(now, attempts.lastServed + pause);
  ++attempts.slowed;
  return attempts.lastServed;
}

void LoginThrottle::Failed(const std::string& name, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  Attempts& attempts = names_[name];
  Forget(attempts, now);
  attempts.failures.push_back(now);
  ForgetQuietNames(now);
}

void LoginThrottle::Succeeded(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  names_.erase(name);
}

// Under lock_, now and then: names without a failure in the window go, so that guessed names
// do not pile up.
void LoginThrottle::ForgetQuietNames(Clock::time_point now) {
  if (names_.size() < kNamesBeforeSweep || now - lastSweep_ < kWindow) return;
  lastSweep_ = now;
  for (auto it = names_.begin(); it != names_.end();) {
    Forget(it->second, now);
    it = it->second.failures.empty() && now - it->second.lastServed >= kWindow ? names_.erase(it)
                                                                               : std::next(it);
  }
}
