/*
 * Keeps the live sessions in a map by id, plus ordered sets keyed by (ticks since last use,
 * session pointer), so the first element of each set is its longest-idle session. Index and
 * Unindex move one session in and out of these sets under lock_. Remove takes a session out of
 * every map and returns the owning pointer, which callers hold in a local declared before their
 * lock guard, so the session is freed only after the lock is released. A reaper thread wakes every
 * reapInterval to end timed-out sessions and rest idle ones until the destructor sets stopping_.
 * Row holds are summed in heldRows_ and paid for by ending idle sessions in holdingRows_.
 */
#include "web/SessionManager.h"

#include "web/Random.h"

namespace web {
namespace {

// Example: a request 400 ms after the session was last indexed keeps its old key, while one 1.2 s
// after gets a new one.
constexpr std::chrono::milliseconds kIdleGrain = std::chrono::seconds(1);

}  // namespace

// reaper_ is the last member declared, so the thread starts only after lock_, wake_ and options_,
// which Reap uses, are built.
SessionManager::SessionManager(Options options)
    : options_(std::move(options)), reaper_([this] { Reap(); }) {}

SessionManager::~SessionManager() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  reaper_.join();
  // The reaper is joined first so no EndIdleSessions runs alongside this. Clearing manager_ lets
  // sessions still held by requests change their row holds without a manager; the swapped-out map
  // frees the sessions after the lock is released.
  std::unordered_map<std::string, std::shared_ptr<Session>> ending;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ending.swap(sessions_);
    for (const auto& [id, session] : ending) session->manager_ = nullptr;
  }
}

// Example: if the clock counts nanoseconds, 1000 ms gives 1000000000 ticks.
Session::Clock::rep SessionManager::Ticks(std::chrono::milliseconds span) {
  return std::chrono::duration_cast<Session::Clock::duration>(span).count();
}

// None maps to neverLoggedIn_, so callers must check for None first, as Unindex does.
SessionManager::Idleness& SessionManager::ListOf(const Session& session) {
  return session.index_.list == Session::IndexEntry::List::LoggedIn ? loggedIn_ : neverLoggedIn_;
}

void SessionManager::Unindex(Session& session) {
  auto& entry = session.index_;
  // The key is rebuilt from the stored since, so it matches exactly what Index inserted.
  const Key key{entry.since, &session};
  if (entry.list != Session::IndexEntry::List::None) ListOf(session).erase(key);
  entry.list = Session::IndexEntry::List::None;
  if (entry.resting) unrested_.erase(key);
  entry.resting = false;
  holdingRows_.erase(key);
}

void SessionManager::UnindexUser(Session& session) {
  auto& entry = session.index_;
  if (entry.user.empty()) return;
  const auto user = users_.find(entry.user);
  // The user's entry goes when its last session does, so users_ holds only users with sessions.
  user->second.erase({entry.since, &session});
  if (user->second.empty()) users_.erase(user);
  entry.user.clear();
}

void SessionManager::Index(Session& session, Session::Clock::rep since) {
  auto& entry = session.index_;
  entry.since = since;
  session.lastUsed_ = since;
  entry.list = session.LoggedInOnce() ? Session::IndexEntry::List::LoggedIn
                                      : Session::IndexEntry::List::NeverLoggedIn;
  ListOf(session).insert({since, &session});
  unrested_.insert({since, &session});
  // resting records membership in unrested_; TakeRested clears it when the session is taken to
  // rest.
  entry.resting = true;
  IndexRows(session);
  // Only authenticated sessions with a non-empty user are counted in users_.
  if (session.Authenticated() && !session.User().empty()) {
    entry.user = session.User();
    users_[entry.user].insert({since, &session});
  }
}

void SessionManager::IndexRows(Session& session) {
  const auto& entry = session.index_;
  const Key key{entry.since, &session};
  // A session is in holdingRows_ only while it holds bytes and is indexed; once its list is None
  // it leaves the set.
  if (entry.rowBytes > 0 && entry.list != Session::IndexEntry::List::None) {
    holdingRows_.insert(key);
  } else {
    holdingRows_.erase(key);
  }
}

std::shared_ptr<Session> SessionManager::Remove(Session& session) {
  Unindex(session);
  UnindexUser(session);
  // The session's bytes leave the total at once; later ChangeRows calls for it find it gone and
  // count nothing.
  heldRows_ -= session.index_.rowBytes;
  session.index_.rowBytes = 0;
  byMediaHandle_.erase(session.MediaHandle());
  const auto found = sessions_.find(session.id_);
  // Moved out before the erase, so the returned pointer keeps the session alive.
  auto ending = std::move(found->second);
  sessions_.erase(found);
  return ending;
}

// Walks from the oldest key. Example: before 100, list {(40, A busy), (70, B), (120, C)}: A is
// skipped and B returned; without B, C stops the walk and nullptr results.
Session* SessionManager::Oldest(const Idleness& list, Session::Clock::rep before) {
  for (const auto& [since, session] : list) {
    if (since >= before) return nullptr;
    if (!session->Busy()) return session;
  }
  return nullptr;
}

// Under lock_: the session that makes room for a new one, taken out; nullptr when none may.
std::shared_ptr<Session> SessionManager::TakeRoom() {
  const auto before = Now() - Ticks(options_.idleBeforeEviction);
  // Sessions that never logged in are given up before logged-in ones.
  Session* victim = Oldest(neverLoggedIn_, before);
  if (!victim) victim = Oldest(loggedIn_, before);
  return victim ? Remove(*victim) : nullptr;
}

bool SessionManager::TakeRowRoom(const Session& asking, size_t bytes,
                                 std::vector<std::shared_ptr<Session>>& ending) {
  const auto before = Now() - Ticks(options_.idleBeforeEviction);
  std::vector<Session*> chosen;
  size_t freed = 0;
  // Candidates are only collected here; nothing is removed unless they free enough in total.
  // Example: 300 bytes asked, idle holders of 200 and 150 give 350, so both end; with only the
  // 200, false and none end.
  for (const auto& [since, session] : holdingRows_) {
    if (freed >= bytes || since >= before) break;
    if (session == &asking || session->Busy()) continue;
    chosen.push_back(session);
    freed += session->index_.rowBytes;
  }
  if (freed < bytes) return false;
  for (Session* session : chosen) ending.push_back(Remove(*session));
  return true;
}

bool SessionManager::ChangeHeldRows(Session& session, size_t from, size_t to) {
  return !session.manager_ || session.manager_->ChangeRows(session, from, to);
}

// Sessions ended for room are freed after the lock, and with them their holds.
bool SessionManager::ChangeRows(Session& session, size_t from, size_t to) {
  std::vector<std::shared_ptr<Session>> ending;
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = sessions_.find(session.id_);
  // A session that is not live, or is another object under this id, is not counted.
  if (found == sessions_.end() || found->second.get() != &session) return true;
  auto& entry = session.index_;
  // A hold taken before the session went live was never counted.
  const size_t counted = std::min(from, entry.rowBytes);
  // Example: heldRows_ 900, rowBytes 100, from 100, to 250, budget 1000: others is 800, 1050
  // passes the budget, so 50 bytes are asked for. A shrinking hold never needs room.
  const size_t others = heldRows_ - counted;
  if (to > counted && others + to > options_.rowBudget &&
      !TakeRowRoom(session, others + to - options_.rowBudget, ending)) {
    return false;
  }
  // Read after TakeRowRoom, whose Remove calls have already subtracted the ended sessions' bytes.
  heldRows_ = heldRows_ - counted + to;
  entry.rowBytes = entry.rowBytes - counted + to;
  IndexRows(session);
  return true;
}

size_t SessionManager::HeldRows() const {
  std::lock_guard<std::mutex> guard(lock_);
  return heldRows_;
}

std::shared_ptr<Session> SessionManager::Start(std::vector<std::string> startParameters,
                                               const std::string& browserKey) {
  std::shared_ptr<Session> ending;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // starting_ counts sessions built outside the lock. Example: limit 256, 255 live and one
    // starting: room must be taken.
    if (sessions_.size() + starting_ >= options_.limit) {
      ending = TakeRoom();
      if (!ending) return nullptr;
    }
    ++starting_;
  }
  ending.reset();  // its state goes outside the lock
  // Declared before the final guard, so it is destroyed after that guard unlocks, and starting_
  // also drops when newState or startPage throws.
  struct Started {
    SessionManager& manager;
    ~Started() {
      std::lock_guard<std::mutex> guard(manager.lock_);
      --manager.starting_;
    }
  } started{*this};
  auto session =
      std::make_shared<Session>(RandomToken(16), std::move(startParameters), nullptr, browserKey);
  if (options_.newState) session->SetState(options_.newState(*session));
  {
    SessionScope scope(*session);
    session->ShowPage(options_.startPage(*session));
  }
  std::lock_guard<std::mutex> guard(lock_);
  // Registered only after its page is shown, so Find never returns a half-built session.
  sessions_[session->Id()] = session;
  byMediaHandle_[session->MediaHandle()] = session.get();
  session->manager_ = this;
  Index(*session, Now());
  return session;
}

std::shared_ptr<Session> SessionManager::Find(const std::string& id,
                                              const std::string& browserKey) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end() || found->second->BrowserKey() != browserKey) return nullptr;
  return found->second;
}

std::shared_ptr<Session> SessionManager::FindByMediaHandle(const std::string& handle,
                                                           const std::string& browserKey) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = byMediaHandle_.find(handle);
  if (found == byMediaHandle_.end() || found->second->BrowserKey() != browserKey) return nullptr;
  // byMediaHandle_ holds raw pointers; the owning pointer comes from sessions_.
  return sessions_.at(found->second->id_);
}

bool SessionManager::Live(const Session& session) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = sessions_.find(session.id_);
  // The object is compared as well as the id, so another session under the same id does not count.
  return found != sessions_.end() && found->second.get() == &session;
}

// The session itself goes when its last request lets go of it.
void SessionManager::End(Session& session) {
  std::shared_ptr<Session> ending;
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = sessions_.find(session.id_);
  // Ending a session already removed does nothing.
  if (found != sessions_.end() && found->second.get() == &session) ending = Remove(session);
}

// An ended session is in no list. Idleness counts in seconds, so that most requests leave the
// lists as they are.
void SessionManager::Touch(Session& session) {
  const auto now = Now();
  std::lock_guard<std::mutex> guard(lock_);
  const auto& entry = session.index_;
  if (entry.list == Session::IndexEntry::List::None) return;
  const auto list = session.LoggedInOnce() ? Session::IndexEntry::List::LoggedIn
                                           : Session::IndexEntry::List::NeverLoggedIn;
  // It is re-indexed when it logged in since, has rested (so it may rest again) or has been idle a
  // second. Example: resting, same list, 300 ms since its key: unchanged.
  if (entry.list == list && entry.resting && now - entry.since < Ticks(kIdleGrain)) return;
  Unindex(session);
  UnindexUser(session);
  Index(session, now);
}

void SessionManager::LoggedIn(Session& session) {
  std::shared_ptr<Session> ending;
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = sessions_.find(session.id_);
  if (found == sessions_.end() || found->second.get() != &session) return;
  auto held = std::move(found->second);
  sessions_.erase(found);
  // The old id leaves sessions_, so Find no longer returns it.
  session.id_ = RandomToken(16);
  sessions_[session.id_] = std::move(held);
  UnindexUser(session);
  if (!session.Authenticated() || session.User().empty()) return;
  session.index_.user = session.User();
  Idleness& sessions = users_[session.User()];
  // Keyed by the current since, which is the key Touch and Unindex look up.
  sessions.insert({session.index_.since, &session});
  if (sessions.size() <= options_.perUserLimit) return;
  Session* oldest = sessions.begin()->second;
  // The session just logged in is never the one ended; the next oldest is. Example: perUserLimit
  // 2, three sessions: the oldest other one ends.
  if (oldest == &session) oldest = std::next(sessions.begin())->second;
  ending = Remove(*oldest);
}

size_t SessionManager::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sessions_.size();
}

// Under lock_: the sessions idle beyond their time-out, taken out.
std::vector<std::shared_ptr<Session>> SessionManager::TakeTimedOut(Session::Clock::rep now) {
  std::vector<std::shared_ptr<Session>> ending;
  // Sessions that never logged in are checked against timeoutBeforeLogin, the rest against
  // timeout.
  const std::pair<Idleness*, std::chrono::milliseconds> lists[] = {
      {&neverLoggedIn_, options_.timeoutBeforeLogin}, {&loggedIn_, options_.timeout}};
  // Each Remove takes the found session out, so Oldest finds the next until none is old enough.
  for (const auto& [list, timeout] : lists) {
    while (Session* idle = Oldest(*list, now - Ticks(timeout))) ending.push_back(Remove(*idle));
  }
  return ending;
}

// Under lock_: the sessions that have been idle long enough to rest, no longer waiting to.
std::vector<std::shared_ptr<Session>> SessionManager::TakeRested(Session::Clock::rep now) {
  std::vector<std::shared_ptr<Session>> resting;
  while (Session* idle = Oldest(unrested_, now - Ticks(options_.restAfter))) {
    // Taken out of unrested_ so the loop moves on; Touch puts it back once it is used again.
    unrested_.erase({idle->index_.since, idle});
    idle->index_.resting = false;
    // Owning pointers, so a session ended meanwhile still lives while it rests outside the lock.
    resting.push_back(sessions_.at(idle->id_));
  }
  return resting;
}

// Only between requests: a session whose request runs has just been used.
void SessionManager::RestSession(Session& session) {
  if (!session.State() || !session.TryEnterIfFree()) return;
  try {
    SessionScope scope(session);
    session.State()->Rest();
  } catch (...) {
    // A cache that cannot be given back stays; the session goes on.
  }
  // A request that waited while the reaper held the turn goes to options_.post instead of running
  // inline.
  if (auto next = session.Leave()) options_.post(std::move(next));
}

void SessionManager::EndIdleSessions() {
  // Taken once, so both passes use the same cut-off.
  const auto now = Now();
  std::vector<std::shared_ptr<Session>> ending;
  std::vector<std::shared_ptr<Session>> resting;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ending = TakeTimedOut(now);
    resting = TakeRested(now);
  }
  // Rested outside the lock; timed-out sessions in ending are freed when the function returns,
  // after the lock is released.
  for (const auto& session : resting) RestSession(*session);
}

void SessionManager::Reap() {
  std::unique_lock<std::mutex> guard(lock_);
  // wait_for returns true once stopping_ is set, ending the loop; on timeout it returns false. The
  // lock is released around EndIdleSessions, which takes it itself.
  while (!wake_.wait_for(guard, options_.reapInterval, [this] { return stopping_; })) {
    guard.unlock();
    EndIdleSessions();
    guard.lock();
  }
}

}  // namespace web
