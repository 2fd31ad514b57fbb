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

// The live sessions by id. A session ends by logout or after `timeout` without a request; a
// reaper ends idle sessions every `reapInterval`, never one whose request is running.
class SessionManager {
 public:
  struct Options {
    std::chrono::milliseconds timeout = std::chrono::minutes(600);
    std::chrono::milliseconds reapInterval = std::chrono::seconds(60);
    // The controller's new-session event: the session object with its data module.
    std::function<std::unique_ptr<TIWUserSession>()> newUserSession;
    // The first page of every session.
    std::function<std::unique_ptr<Page>(Session&)> startPage;
  };

  explicit SessionManager(Options options);
  ~SessionManager();
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // A new session with a fresh random id, its session object and its start page.
  std::shared_ptr<Session> Start(std::vector<std::string> startParameters);
  std::shared_ptr<Session> Find(const std::string& id) const;
  void End(const std::string& id);
  size_t Count() const;
  void EndIdleSessions();

 private:
  void Reap();

  Options options_;
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread reaper_;
};

}  // namespace web
