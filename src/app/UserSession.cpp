/*
 * Ties each web session to its data module and tracks, per thread, which session is being served.
 * Enter/Leave and CurrentSessionScope set a thread-local pointer and restore the previous one, so
 * they nest; CurrentFeaturesDM reads it.
 */
#include "app/UserSession.h"

#include <stdexcept>

namespace {
thread_local TIWUserSession* currentSession = nullptr;
}

TIWUserSession::TIWUserSession() : FeaturesDM(std::make_unique<TFeaturesDM>()) {}

TIWUserSession::~TIWUserSession() {
  IWUserSessionBaseDestroy();
}

void TIWUserSession::IWUserSessionBaseDestroy() {
  try {
    FeaturesDM.reset();
  } catch (...) {
    // Ending a session never fails.
  }
}

void TIWUserSession::Enter() {
  previous_.push_back(currentSession);
  currentSession = this;
}

void TIWUserSession::Leave() {
  // Leave must follow a matching Enter on the same thread, since it restores the pointer that the
  // latest Enter saved.
  currentSession = previous_.back();
  previous_.pop_back();
}

void TIWUserSession::Rest() {
  // A session whose module is already gone has nothing to release.
  if (FeaturesDM) FeaturesDM->MSConnection1.ReleaseMemory();
}

TIWUserSession& UserSessionOf(const web::Session& session) {
  auto* userSession = dynamic_cast<TIWUserSession*>(session.State());
  if (!userSession) throw std::logic_error("The session has no session object.");
  return *userSession;
}

TIWUserSession* CurrentUserSession() {
  return currentSession;
}

TFeaturesDM& CurrentFeaturesDM() {
  if (!currentSession || !currentSession->FeaturesDM) {
    throw std::logic_error("No session is being served on this thread.");
  }
  return *currentSession->FeaturesDM;
}

CurrentSessionScope::CurrentSessionScope(TIWUserSession* session) : previous_(currentSession) {
  currentSession = session;
}

CurrentSessionScope::~CurrentSessionScope() {
  currentSession = previous_;
}
