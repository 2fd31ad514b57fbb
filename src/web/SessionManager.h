#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "web/Session.h"

namespace web {

// The live sessions, by id. A session ends by logout, or after `timeout` without a request once
// it has logged in (`timeoutBeforeLogin` while it never has); a reaper ends idle sessions and
// lets sessions rest (SessionState::Rest) that have been idle `restAfter`, never one whose request
// runs. At most `limit` sessions live: a new one beyond it takes the place of the longest-idle
// session that never logged in, else of the longest-idle logged-in one, each only when idle for
// over `idleBeforeEviction`. A user holds at most `perUserLimit` logged-in sessions: a login
// beyond it ends the user's longest-idle other session. Every choice is a look-up in an index
// ordered by idleness, never a scan.
//
// The rows that sessions' pages hold (RowHold) count against `rowBudget` bytes. A hold that
// would pass it first ends sessions that hold rows and have been idle for over
// `idleBeforeEviction`, longest-idle first, as at the limit; when they cannot make room, the hold
// is refused and nothing ends.
class SessionManager {
 public:
  struct Options {
    std::chrono::milliseconds timeout = std::chrono::minutes(600);
    std::chrono::milliseconds timeoutBeforeLogin = std::chrono::minutes(10);
    size_t limit = 256;
    size_t perUserLimit = 32;
    std::chrono::milliseconds idleBeforeEviction = std::chrono::minutes(1);
    std::chrono::milliseconds restAfter = std::chrono::minutes(1);
    std::chrono::milliseconds reapInterval = std::chrono::seconds(10);
    size_t rowBudget = SIZE_MAX;
    std::function<Session::Clock::time_point()> now = [] { return Session::Clock::now(); };
    // The application's state of a new session.
    std::function<std::unique_ptr<SessionState>(Session&)> newState;
    // The first page of every session.
    std::function<std::unique_ptr<Page>(Session&)> startPage;
    // Runs a request that waited for a session's turn while the reaper held it.
    std::function<void(std::function<void()>)> post = [](const std::function<void()>& run) {
      run();
    };
  };

  explicit SessionManager(Options options);
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // A new session of the browser `browserKey` with a fresh random id, its state and its start
  // page; nullptr when the limit is reached and no session can make room.
  std::shared_ptr<Session> Start(std::vector<std::string> startParameters,
                                 const std::string& browserKey = {});
  // The session with this id, when `browserKey` is the key of the browser that started it.
  std::shared_ptr<Session> Find(const std::string& id, const std::string& browserKey = {}) const;
  // The same by the session's media handle.
  std::shared_ptr<Session> FindByMediaHandle(const std::string& handle,
                                             const std::string& browserKey) const;
  // True while the manager holds this session.
  bool Live(const Session& session) const;
  void End(Session& session);

  // A request of the session has ended now: it is idle from now on (to the second). While a
  // request runs (the session's turn is taken), the session is never ended for idleness.
  void Touch(Session& session);
  // After a login in the session's turn (Session::TakeLogin): a new id, of which the old one is
  // no longer found, and the user's share of sessions kept.
  void LoggedIn(Session& session);

  size_t Count() const;
  size_t Limit() const { return options_.limit; }
  // The bytes of rows that the live sessions hold.
  size_t HeldRows() const;
  // A hold of the session's rows changes from `from` to `to` bytes; false, and nothing changed,
  // when the budget has no room for them. A session that no manager holds (any more) holds
  // rows freely.
  static bool ChangeHeldRows(Session& session, size_t from, size_t to);
  void EndIdleSessions();

 private:
  using Key = std::pair<Session::Clock::rep, Session*>;
  using Idleness = std::set<Key>;

  Session::Clock::rep Now() const { return options_.now().time_since_epoch().count(); }
  static Session::Clock::rep Ticks(std::chrono::milliseconds span);
  Idleness& ListOf(const Session& session);
  // Under lock_: the index bookkeeping of one session.
  void Unindex(Session& session);
  void UnindexUser(Session& session);
  void Index(Session& session, Session::Clock::rep since);
  // Under lock_: takes the session out of every map and returns it, to be freed outside.
  std::shared_ptr<Session> Remove(Session& session);
  // Under lock_: the longest-idle session of `list` idle since before `before` whose request is
  // not running, or nullptr. Only the few running sessions among the oldest are passed over.
  static Session* Oldest(const Idleness& list, Session::Clock::rep before);
  std::shared_ptr<Session> TakeRoom();
  bool ChangeRows(Session& session, size_t from, size_t to);
  // Under lock_: takes out sessions at rest that hold rows until they have freed `bytes`, into
  // `ending`; false, and none taken, when all of them would not free that much.
  bool TakeRowRoom(const Session& asking, size_t bytes,
                   std::vector<std::shared_ptr<Session>>& ending);
  void IndexRows(Session& session);
  std::vector<std::shared_ptr<Session>> TakeTimedOut(Session::Clock::rep now);
  std::vector<std::shared_ptr<Session>> TakeRested(Session::Clock::rep now);
  void RestSession(Session& session);
  void Reap();

  Options options_;
  mutable std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
  std::unordered_map<std::string, Session*> byMediaHandle_;
  Idleness neverLoggedIn_;                 // idle sessions by idleness
  Idleness loggedIn_;                      // ... that have logged in
  Idleness unrested_;                      // idle sessions that have not rested since
  std::map<std::string, Idleness> users_;  // each user's logged-in sessions by idleness
  Idleness holdingRows_;                   // idle sessions that hold rows
  size_t heldRows_ = 0;                    // bytes of rows that live sessions hold
  size_t starting_ = 0;                    // sessions being created, counted against the limit
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread reaper_;
};

}  // namespace web
