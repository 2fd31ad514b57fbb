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

// Under lock_: takes the longest-idle session that never logged in out of the live ones and
// returns it, to be freed outside the lock; nullptr when there is none.
std::shared_ptr<Session> SessionManager::TakeRoom() {
  auto oldest = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    const Session& session = *it->second;
    if (session.LoggedInOnce() || session.Busy()) continue;
    if (oldest == sessions_.end() || session.LastUsed() < oldest->second->LastUsed()) oldest = it;
  }
  if (oldest == sessions_.end()) return nullptr;
  auto ending = std::move(oldest->second);
  sessions_.erase(oldest);
  return ending;
}

std::shared_ptr<Session> SessionManager::Start(std::vector<std::string> startParameters) {
  std::shared_ptr<Session> ending;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (sessions_.size() + starting_ >= options_.limit) {
      ending = TakeRoom();
      if (!ending) return nullptr;
    }
    ++starting_;
  }
  ending.reset();
  struct Started {
    SessionManager& manager;
    ~Started() {
      std::lock_guard<std::mutex> guard(manager.lock_);
      --manager.starting_;
    }
  } started{*this};
  auto session = std::make_shared<Session>(RandomToken(16), std::move(startParameters));
  if (options_.newState) session->SetState(options_.newState(*session));
  {
    SessionScope scope(*session);
    session->ShowPage(options_.startPage(*session));
  }
  Touch(*session);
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
  const auto now = options_.now();
  std::vector<std::shared_ptr<Session>> ending;
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    const Session& session = *it->second;
    const auto timeout = session.LoggedInOnce() ? options_.timeout : options_.timeoutBeforeLogin;
    if (!session.Busy() && now - session.LastUsed() > timeout) {
      ending.push_back(std::move(it->second));
      it = sessions_.erase(it);
    } else {
      ++it;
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
