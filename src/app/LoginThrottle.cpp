/*
 * Slows password checks per user name. Every check that is let through is recorded as a failure
 * for kWindow, until Succeeded clears it. Once kFreeFailures are held, each further check must
 * wait a growing pause after the one before it. A name keeps a count per lane, plus one shared
 * count for an empty lane. One mutex guards all the maps. Admit sweeps out quiet names now and
 * then and logs a slowed name at most once a minute.
 */
#include "app/LoginThrottle.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "web/ServerLog.h"

namespace {

constexpr std::array<std::chrono::seconds, 3> kPauses = {
    std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
constexpr size_t kNamesBeforeSweep = 1024;
constexpr auto kLogEvery = std::chrono::minutes(1);

std::u16string Utf16Of(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // The first call only measures the length, and its overflow status is reset before the real
  // conversion. Invalid UTF-8 becomes U+FFFD instead of failing.
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  std::u16string wide(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("A user name could not be read.");
  return wide;
}

std::string Utf8Of(const std::u16string& wide) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, wide.data(), static_cast<int32_t>(wide.size()), &status);
  std::string text(static_cast<size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(text.data(), length, nullptr, wide.data(), static_cast<int32_t>(wide.size()),
              &status);
  if (U_FAILURE(status)) throw std::runtime_error("A user name could not be written.");
  return text;
}

std::u16string CaseFolded(const std::u16string& wide) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strFoldCase(nullptr, 0, wide.data(), static_cast<int32_t>(wide.size()),
                                       U_FOLD_CASE_DEFAULT, &status);
  std::u16string folded(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFoldCase(folded.data(), length, wide.data(), static_cast<int32_t>(wide.size()),
                U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) throw std::runtime_error("A user name could not be case folded.");
  return folded;
}

}  // namespace

std::string UserNameAsCompared(const std::string& name) {
  // Only trailing spaces go: "Ann  " compares as "ann", but " Ann" keeps its space. A name of
  // spaces only becomes empty, since npos + 1 wraps to 0.
  return Utf8Of(CaseFolded(Utf16Of(name.substr(0, name.find_last_not_of(' ') + 1))));
}

LoginThrottle& LoginThrottle::Shared() {
  static LoginThrottle throttle;
  return throttle;
}

bool LoginThrottle::Forget(Count& count, Clock::time_point now) {
  // Failures are appended with each call's now, so the oldest is at the front. The loop stops at
  // the first failure still inside the window.
  while (!count.failures.empty() && now - count.failures.front() >= kWindow) {
    count.failures.pop_front();
  }
  return count.failures.empty();
}

// The first slowed check comes a pause after the last free one, each later one a longer pause
// after the one before.
std::optional<LoginThrottle::Clock::duration> LoginThrottle::Admit(Count& count,
                                                                   Clock::time_point now) {
  Forget(count, now);
  // Below the free number, the spacing starts over.
  if (count.failures.size() < kFreeFailures) {
    count.slowedChecks = 0;
  } else {
    // The pause goes 1, 2, 4 s and then stays at 4. If the last free check was at t, later checks
    // are let through at t+1, t+3, t+7, t+11 and so on.
    const auto pause = kPauses[std::min(count.slowedChecks, kPauses.size() - 1)];
    // A refused check is not recorded and does not move lastChecked. The caller gets the time it
    // still has to wait.
    if (now < count.lastChecked + pause) return count.lastChecked + pause - now;
    ++count.slowedChecks;
  }
  count.lastChecked = now;
  count.failures.push_back(now);
  return std::nullopt;
}

std::optional<LoginThrottle::Clock::duration> LoginThrottle::Admit(const Key& key,
                                                                   Clock::time_point now) {
  std::lock_guard<std::mutex> guard(lock_);
  ForgetQuietNames(now);
  Name& name = names_[key.name];
  ForgetQuietLanes(name, now);
  Count& count = key.lane.empty() ? name.shared : name.lanes[key.lane];
  const auto wait = Admit(count, now);
  // Checks let through while slowed are logged as well, not only refused ones.
  if (wait || count.slowedChecks > 0) LogSlowed(key.name, name, count, now);
  return wait;
}

void LoginThrottle::Succeeded(const Key& key) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = names_.find(key.name);
  if (found == names_.end()) return;
  if (key.lane.empty()) {
    // Resets the whole shared count; the name's log time stays.
    found->second.shared = {};
  } else {
    found->second.lanes.erase(key.lane);
  }
}

void LoginThrottle::LogSlowed(const std::string& name, Name& slowed, const Count& count,
                              Clock::time_point now) {
  if (slowed.logged && now - *slowed.logged < kLogEvery) return;
  slowed.logged = now;
  web::LogServerError("Password checks of user name '" + name + "' are slowed" +
                      (&count == &slowed.shared ? "" : " in a signed-in browser") + ": " +
                      std::to_string(count.failures.size()) + " failed within a minute.");
}

// Under lock_, now and then: names without a failure in the window go, so that guessed names
// do not pile up.
void LoginThrottle::ForgetQuietNames(Clock::time_point now) {
  if (names_.size() < kNamesBeforeSweep || now - lastSweep_ < kWindow) return;
  lastSweep_ = now;
  for (auto it = names_.begin(); it != names_.end();) {
    Name& name = it->second;
    ForgetQuietLanes(name, now);
    // A name logged less than kLogEvery ago stays. Dropping it would let its next slowed check log
    // again at once.
    const bool quiet = Forget(name.shared, now) && name.lanes.empty() &&
                       (!name.logged || now - *name.logged >= kLogEvery);
    it = quiet ? names_.erase(it) : std::next(it);
  }
}

void LoginThrottle::ForgetQuietLanes(Name& name, Clock::time_point now) {
  for (auto it = name.lanes.begin(); it != name.lanes.end();) {
    it = Forget(it->second, now) ? name.lanes.erase(it) : std::next(it);
  }
}
