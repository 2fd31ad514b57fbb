#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Sign-in cookies. A successful login gives the browser the user name's cookie: the name (as
// the database compares it) and an expiry 30 days on, signed with HMAC-SHA256 under the
// program's secret, the 256 bits in Brimcade.key. Carrying it shows that the browser logged in
// as that name lately, which gives it a lane of its own in the login throttle.
class SignInCookies {
 public:
  using Clock = std::chrono::system_clock;
  using Held = std::vector<std::pair<std::string, std::string>>;  // a request's cookies
  static constexpr std::chrono::seconds kLife{30 * 24 * 3600};
  static constexpr size_t kKeyBytes = 32;
  // Sign-in cookies that one browser holds at most (a shared PC), so that its requests stay small.
  static constexpr size_t kMostPerBrowser = 20;

  // Signs under `key`; without one (empty), issues nothing and finds no cookie valid.
  explicit SignInCookies(std::string key);
  ~SignInCookies();
  SignInCookies(const SignInCookies&) = delete;
  SignInCookies& operator=(const SignInCookies&) = delete;

  // The signer under the program folder's Brimcade.key, which the first use makes or reads.
  // Where it can be neither, the log says so once and the signer has no key.
  static std::shared_ptr<const SignInCookies> OfProgramFolder();

  bool HasKey() const { return !key_.empty(); }
  // The name of `user`'s cookie: one for each name.
  static std::string CookieName(const std::string& user);
  // True when `value` is `user`'s cookie as this key signed it, unexpired at `now`.
  bool Valid(const std::string& user, const std::string& value, Clock::time_point now) const;

  struct Cookie {
    std::string name;
    std::string value;
    std::chrono::seconds maxAge;
  };
  // What the answer to a successful login of `user` sets, for a browser that holds `held`: the
  // name's cookie, and the removal of those that expire soonest where the browser would hold
  // more than kMostPerBrowser. Nothing without a key.
  std::vector<Cookie> AfterLogin(const std::string& user, const Held& held,
                                 Clock::time_point now) const;

 private:
  std::string Signature(const std::string& user, const std::string& expiry) const;

  std::string key_;
};
