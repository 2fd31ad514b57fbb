/*
 * Holds one session's pages, cookies, messages and answer, and lets its requests run one at a
 * time. TryEnter either takes the turn or queues a resume callback under turnLock_. Leave hands
 * the turn straight to the oldest queued callback, so busy_ stays true from one request to the
 * next and clears only when the queue is empty. The Take methods hand over what one request
 * produced and reset it for the next.
 */
#include "web/Session.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "web/Attachment.h"
#include "web/Random.h"

namespace web {
namespace {

// A cookie's name is an HTTP token; its value holds no blank, quote, comma, semicolon or
// backslash (RFC 6265).
bool IsCookieName(std::string_view name) {
  // Example: "sid" and "a.b-c" pass, while "" and "a b" fail.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool IsCookieValue(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Only visible ASCII from 0x21 to 0x7e is allowed, minus quote, comma, semicolon and
    // backslash; an empty value passes.
    return byte > 0x20 && byte < 0x7f &&
           std::string_view("\",;\\").find(c) == std::string_view::npos;
  });
}

}  // namespace

Session::Session(std::string id, std::vector<std::string> startParameters,
                 std::unique_ptr<SessionState> state, std::string browserKey)
    : id_(std::move(id)),
      browserKey_(std::move(browserKey)),
      mediaHandle_(RandomToken(16)),
      startParameters_(std::move(startParameters)),
      state_(std::move(state)) {}

// Pages go before the session's state, and may still reach it while they go.
Session::~Session() {
  // The scope keeps the state entered while page destructors run; released pages go first, then
  // the active one.
  SessionScope scope(*this);
  released_.clear();
  active_.reset();
}

void Session::ShowPage(std::unique_ptr<Page> next) {
  // Once a page is active, any further page requires a login, so only the first page can be shown
  // without one.
  if (active_ && !authenticated_) throw std::runtime_error("Please log in first.");
  // The old page stays alive until FreeReleasedPages, so the page whose code called ShowPage is
  // not destroyed under it.
  if (active_) released_.push_back(std::move(active_));
  active_ = std::move(next);
}

void Session::SetAuthenticated(bool authenticated) {
  authenticated_ = authenticated;
  // Logging out never clears loggedInOnce_.
  if (authenticated) loggedInOnce_ = true;
}

void Session::LogIn(const std::string& user) {
  SetAuthenticated(true);
  user_ = user;
  loginPending_ = true;
}

void Session::ShowMessage(const std::string& text) {
  alerts_.push_back(text);
}

void Session::SendFile(const std::string& path, const std::string& downloadName) {
  const std::string fileName = std::filesystem::path(path).filename().string();
  // The directory check matters because opening a directory as an ifstream can succeed.
  if (!std::ifstream(path, std::ios::binary) || std::filesystem::is_directory(path)) {
    throw std::runtime_error("Cannot open file \"" + fileName + "\".");
  }
  // Replaces any outcome set earlier in the request, such as a Terminate.
  outcome_ = {Outcome::Kind::File, path, {}, {}};
  outcome_.headers.emplace_back(
      "Content-Disposition", AttachmentDisposition(downloadName.empty() ? fileName : downloadName));
}

std::string Session::RequestCookie(std::string_view name) const {
  // When a name appears twice, the first value wins.
  for (const auto& [cookie, value] : requestCookies_) {
    if (cookie == name) return value;
  }
  return {};
}

void Session::SetCookie(const std::string& name, const std::string& value,
                        std::chrono::seconds maxAge) {
  // A negative maxAge is rejected, while 0 passes and removes the cookie.
  if (!IsCookieName(name) || !IsCookieValue(value) || maxAge.count() < 0) {
    throw std::invalid_argument("A cookie cannot be named '" + name + "' or hold '" + value + "'.");
  }
  // Example: ("k", "v", 3600s) gives "k=v; Max-Age=3600; Path=/; HttpOnly; SameSite=Lax".
  setCookies_.push_back(name + "=" + value + "; Max-Age=" + std::to_string(maxAge.count()) +
                        "; Path=/; HttpOnly; SameSite=Lax");
}

// A request whose answer failed leaves nothing for the next one to set.
void Session::SetRequestCookies(std::vector<std::pair<std::string, std::string>> cookies) {
  requestCookies_ = std::move(cookies);
  setCookies_.clear();
}

std::vector<std::string> Session::TakeSetCookies() {
  // The request's cookies are forgotten here, so they never leak into a later request.
  requestCookies_.clear();
  return std::exchange(setCookies_, {});
}

void Session::Terminate(const std::string& text) {
  outcome_ = {Outcome::Kind::Terminated, {}, text, {}};
}

Session::Outcome Session::TakeOutcome() {
  return std::exchange(outcome_, Outcome{});
}

std::vector<std::string> Session::TakeAlerts() {
  return std::exchange(alerts_, {});
}

void Session::FreeReleasedPages() {
  released_.clear();
}

bool Session::TryEnter(const std::function<void()>& resume) {
  std::lock_guard<std::mutex> guard(turnLock_);
  // The assignment yields true, so the caller takes the turn.
  if (!busy_) return busy_ = true;
  waiting_.push_back(resume);
  return false;
}

bool Session::TryEnterIfFree() {
  std::lock_guard<std::mutex> guard(turnLock_);
  if (busy_) return false;
  return busy_ = true;
}

std::function<void()> Session::Leave() {
  std::lock_guard<std::mutex> guard(turnLock_);
  // busy_ is cleared only when no request waits; otherwise the turn passes to the returned
  // callback without ever being free.
  if (waiting_.empty()) {
    busy_ = false;
    return {};
  }
  auto next = std::move(waiting_.front());
  waiting_.pop_front();
  return next;
}

bool Session::Busy() const {
  std::lock_guard<std::mutex> guard(turnLock_);
  return busy_;
}

SessionScope::SessionScope(const Session& session) : state_(session.State()) {
  if (state_) state_->Enter();
}

SessionScope::~SessionScope() {
  if (state_) state_->Leave();
}

}  // namespace web
