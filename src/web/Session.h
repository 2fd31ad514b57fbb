#pragma once
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/Page.h"

namespace web {

class SessionManager;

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

// One browser session (one browser tab): the application's state, its pages and what the
// current request answers with. The layer runs one request of a session at a time (TryEnter /
// Leave). A session that the SessionManager does not hold (empty id) only renders a start page.
class Session {
 public:
  using Clock = std::chrono::steady_clock;

  Session(std::string id, std::vector<std::string> startParameters,
          std::unique_ptr<SessionState> state = nullptr, std::string browserKey = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The session's id; a login gives it a new one. Read it in the session's turn.
  const std::string& Id() const { return id_; }
  // The random key of the browser that started the session: every request must carry it.
  const std::string& BrowserKey() const { return browserKey_; }
  // The public part of the session's media addresses, apart from its id so that no URL holds it.
  const std::string& MediaHandle() const { return mediaHandle_; }
  // The query fields of the start page that started the session, each "name=value", in order.
  const std::vector<std::string>& StartParameters() const { return startParameters_; }
  // The start page's query text, which the page carries until its first event starts the session.
  const std::string& StartQuery() const { return startQuery_; }
  void SetStartQuery(std::string query) { startQuery_ = std::move(query); }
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
  // A successful login of `user` (the name as the database compares it): the session gets a new
  // id after the request, and counts against the user's share of sessions.
  void LogIn(const std::string& user);
  const std::string& User() const { return user_; }
  // True once after LogIn: the layer renews the id.
  bool TakeLogin() { return std::exchange(loginPending_, false); }

  // The message box: each text shows as a browser alert when the page next loads.
  void ShowMessage(const std::string& text);
  // Answers the request with the file as an attachment under `downloadName` (the stored file's
  // name when empty); the page stays. Throws when the file cannot be opened.
  void SendFile(const std::string& path, const std::string& downloadName = {});
  // The cookies that the request being served came with: the value of `name`, empty when absent.
  std::string RequestCookie(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& RequestCookies() const {
    return requestCookies_;
  }
  // Has the answer set cookie `name` for the whole site, out of the page's script's reach
  // (HttpOnly, SameSite=Lax), for `maxAge`; 0 removes it. Throws std::invalid_argument for a
  // name or value that a cookie cannot carry.
  void SetCookie(const std::string& name, const std::string& value, std::chrono::seconds maxAge);
  // Ends the session; the browser gets a page that shows only `text`.
  void Terminate(const std::string& text);

  // What the request that has just run answers with.
  struct Outcome {
    enum class Kind { Page, File, Terminated };
    Kind kind = Kind::Page;
    std::string path;  // File
    std::string text;  // Terminated
    // File: the Content-Disposition under the download name.
    std::vector<std::pair<std::string, std::string>> headers;
  };
  Outcome TakeOutcome();
  // The layer's side of the cookies: those of the request about to run, and the Set-Cookie
  // values of its answer (taking them forgets the request's cookies).
  void SetRequestCookies(std::vector<std::pair<std::string, std::string>> cookies);
  std::vector<std::string> TakeSetCookies();
  std::vector<std::string> TakeAlerts();
  void FreeReleasedPages();

  // The turn of one request: true when the caller may run now. Otherwise `resume` is kept and
  // handed out by the Leave of the request that runs, so that no thread waits for the turn.
  bool TryEnter(const std::function<void()>& resume);
  // The turn when it is free; false, and nothing kept, when a request runs.
  bool TryEnterIfFree();
  // Ends the caller's turn; returns the next waiting request, whose turn it now is, if any.
  std::function<void()> Leave();
  bool Busy() const;

  Clock::time_point LastUsed() const {
    return Clock::time_point(Clock::duration(lastUsed_.load()));
  }

 private:
  friend class SessionManager;

  // Where the manager's idle index holds the session; its fields change under the manager's
  // lock.
  struct IndexEntry {
    enum class List { None, NeverLoggedIn, LoggedIn };
    List list = List::None;
    Clock::rep since = 0;  // its key in the list: when its last request ended
    bool resting = false;  // in the list of sessions not yet rested
    std::string user;      // the user whose list holds it; empty: none
    size_t rowBytes = 0;   // the rows that its pages hold (RowHold), counted against the budget
  };

  std::string id_;
  std::string browserKey_;
  std::string mediaHandle_;
  std::vector<std::string> startParameters_;
  std::string startQuery_;
  std::unique_ptr<SessionState> state_;
  std::unique_ptr<Page> active_;
  std::vector<std::unique_ptr<Page>> released_;
  std::vector<std::string> alerts_;
  std::vector<std::pair<std::string, std::string>> requestCookies_;
  std::vector<std::string> setCookies_;
  Outcome outcome_;
  std::atomic<bool> authenticated_{false};
  std::atomic<bool> loggedInOnce_{false};
  std::string user_;
  bool loginPending_ = false;
  mutable std::mutex turnLock_;
  bool busy_ = false;
  std::deque<std::function<void()>> waiting_;
  std::atomic<Clock::rep> lastUsed_{0};
  IndexEntry index_;
  SessionManager* manager_ = nullptr;  // the manager that holds the session, if any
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
