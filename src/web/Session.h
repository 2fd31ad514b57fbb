#pragma once
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "web/Page.h"

namespace web {

// What the application keeps for one session (its session object and data). The layer owns it
// for the session's life and enters it on every thread that runs code for the session.
class SessionState {
 public:
  virtual ~SessionState() = default;
  virtual void Enter() = 0;  // the calling thread starts serving the session
  virtual void Leave() = 0;  // ... and ends; calls pair up and may nest
  // The session has been idle a while: give back what is cheap to build again (caches). Called
  // in the session's turn, between Enter and Leave.
  virtual void Rest() {}
};

// One browser session: the application's state, its pages and what the current request answers
// with. The layer runs one request of a session at a time (TryEnter / Leave).
class Session {
 public:
  using Clock = std::chrono::steady_clock;

  Session(std::string id, std::vector<std::string> startParameters,
          std::unique_ptr<SessionState> state = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& Id() const { return id_; }
  // The query fields of the request that started the session, each "name=value", in order.
  const std::vector<std::string>& StartParameters() const { return startParameters_; }
  SessionState* State() const { return state_.get(); }
  void SetState(std::unique_ptr<SessionState> state) { state_ = std::move(state); }

  Page* ActivePage() const { return active_.get(); }
  // Releases the active page (freed after the request) and shows `next`. Only the first page
  // of a session is shown before a successful login.
  void ShowPage(std::unique_ptr<Page> next);

  // A successful login, which pages other than the first, and media, require.
  void SetAuthenticated(bool authenticated);
  bool Authenticated() const { return authenticated_; }
  // Whether the session has ever logged in; a session that never did lives shorter.
  bool LoggedInOnce() const { return loggedInOnce_; }

  // The message box: each text shows as a browser alert when the page next loads.
  void ShowMessage(const std::string& text);
  // Answers the request with the file as an attachment under `downloadName` (the stored file's
  // name when empty); the page stays. Throws when the file cannot be opened.
  void SendFile(const std::string& path, const std::string& downloadName = {});
  // The page's name for the request that is running (IsRequestName; anything else counts as
  // none). An attachment answer hands it back in the cookie QVANSWER (AnsweredCookie), which
  // tells the page that the answer has arrived and it is free again.
  void SetRequestName(const std::string& name);
  // Ends the session; the browser gets a page that shows only `text`.
  void Terminate(const std::string& text);

  // What the request that has just run answers with.
  struct Outcome {
    enum class Kind { Page, File, Terminated };
    Kind kind = Kind::Page;
    std::string path;  // File
    std::string text;  // Terminated
    // File: what the answer carries besides the file's type and length: Content-Disposition
    // under the download name, and Set-Cookie QVANSWER when the request was named.
    std::vector<std::pair<std::string, std::string>> headers;
  };
  Outcome TakeOutcome();
  std::vector<std::string> TakeAlerts();
  void FreeReleasedPages();

  // The turn of one request: true when the caller may run now. Otherwise `resume` is kept and
  // handed out by the Leave of the request that runs, so that no thread waits for the turn.
  bool TryEnter(const std::function<void()>& resume);
  // Ends the caller's turn; returns the next waiting request, whose turn it now is, if any.
  std::function<void()> Leave();
  bool Busy() const;

  void Touch(Clock::time_point now) { lastUsed_ = now.time_since_epoch().count(); }
  Clock::time_point LastUsed() const {
    return Clock::time_point(Clock::duration(lastUsed_.load()));
  }

 private:
  std::string id_;
  std::vector<std::string> startParameters_;
  std::unique_ptr<SessionState> state_;
  std::unique_ptr<Page> active_;
  std::vector<std::unique_ptr<Page>> released_;
  std::vector<std::string> alerts_;
  Outcome outcome_;
  std::string requestName_;
  std::atomic<bool> authenticated_{false};
  std::atomic<bool> loggedInOnce_{false};
  mutable std::mutex turnLock_;
  bool busy_ = false;
  std::deque<std::function<void()>> waiting_;
  std::atomic<Clock::rep> lastUsed_{0};
};

// Enters the session's state on the calling thread for the scope's life.
class SessionScope {
 public:
  explicit SessionScope(const Session& session);
  ~SessionScope();
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

 private:
  SessionState* state_;
};

}  // namespace web
