#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/Session.h"

namespace web {

// The live sessions by id. A session ends by logout, or after `timeout` without a request once
// it has logged in (`timeoutBeforeLogin` while it never has); a reaper ends idle sessions every
// `reapInterval`, never one whose request is running. At most `limit` sessions live: a new one
// beyond it takes the place of the longest-idle session that never logged in.
class SessionManager {
 public:
  struct Options {
    std::chrono::milliseconds timeout = std::chrono::minutes(600);
    std::chrono::milliseconds timeoutBeforeLogin = std::chrono::minutes(10);
    size_t limit = 256;
    std::chrono::milliseconds reapInterval = std::chrono::seconds(60);
    std::function<Session::Clock::time_point()> now = [] { return Session::Clock::now(); };
    // The application's state of a new session.
    std::function<std::unique_ptr<SessionState>(Session&)> newState;
    // The first page of every session.
    std::function<std::unique_ptr<Page>(Session&)> startPage;
  };

  explicit SessionManager(Options options);
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // A new session with a fresh random id, its state and its start page; nullptr when the limit
  // is reached and no session that never logged in can make room.
  std::shared_ptr<Session> Start(std::vector<std::string> startParameters);
  std::shared_ptr<Session> Find(const std::string& id) const;
  void End(const std::string& id);
  // Records a request of the session now.
  void Touch(Session& session) const { session.Touch(options_.now()); }
  size_t Count() const;
  size_t Limit() const { return options_.limit; }
  void EndIdleSessions();

 private:
  std::shared_ptr<Session> TakeRoom();
  void Reap();

  Options options_;
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  size_t starting_ = 0;  // sessions being created, counted against the limit
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread reaper_;
};

}  // namespace web
