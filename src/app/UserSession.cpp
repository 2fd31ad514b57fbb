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
