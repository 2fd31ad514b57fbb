#include "web/SessionManager.h"

#include "web/Random.h"

namespace web {

SessionManager::SessionManager(Options options)
    : options_(std::move(options)), reaper_([this] { Reap(); }) {}

SessionManager::~SessionManager() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  reaper_.join();
  std::map<std::string, std::shared_ptr<Session>> ending;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ending.swap(sessions_);
  }
}

std::shared_ptr<Session> SessionManager::Start(std::vector<std::string> startParameters) {
  auto session = std::make_shared<Session>(RandomToken(16), std::move(startParameters),
                                           options_.newUserSession());
  TIWUserSession& userSession = session->UserSession();
  if (userSession.FeaturesDM) {
    Session* messages = session.get();
    userSession.FeaturesDM->ShowMessage = [messages](const std::string& text) {
      messages->ShowMessage(text);
    };
  }
  {
    CurrentSessionScope scope(&userSession);
    session->ShowPage(options_.startPage(*session));
  }
  std::lock_guard<std::mutex> guard(lock_);
  sessions_[session->Id()] = session;
  return session;
}

std::shared_ptr<Session> SessionManager::Find(const std::string& id) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = sessions_.find(id);
  return found == sessions_.end() ? nullptr : found->second;
}

// The session itself goes when its last request lets go of it.
void SessionManager::End(const std::string& id) {
  std::shared_ptr<Session> ending;
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return;
  ending = std::move(found->second);
  sessions_.erase(found);
}

size_t SessionManager::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sessions_.size();
}

void SessionManager::EndIdleSessions() {
  const auto limit = Session::Clock::now() - options_.timeout;
  std::vector<std::shared_ptr<Session>> ending;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      Session& session = *it->second;
      std::unique_lock<std::mutex> idle(session.RequestLock(), std::try_to_lock);
      if (idle && session.LastUsed() < limit) {
        idle.unlock();
        ending.push_back(std::move(it->second));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void SessionManager::Reap() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!wake_.wait_for(guard, options_.reapInterval, [this] { return stopping_; })) {
    guard.unlock();
    EndIdleSessions();
    guard.lock();
  }
}

}  // namespace web
