#pragma once
#include <memory>

#include "app/SessionData.h"

// The per-session object: owns the session's data module from session start to session end.
class TIWUserSession {
 public:
  TIWUserSession();
  ~TIWUserSession();  // runs IWUserSessionBaseDestroy

  std::unique_ptr<TFeaturesDM> FeaturesDM;

 private:
  void IWUserSessionBaseDestroy();
};

// The session that the calling thread serves; set by the web layer for the span of a request.
TIWUserSession* CurrentUserSession();
TFeaturesDM& CurrentFeaturesDM();  // throws std::logic_error outside a request

class CurrentSessionScope {
 public:
  explicit CurrentSessionScope(TIWUserSession* session);
  ~CurrentSessionScope();
  CurrentSessionScope(const CurrentSessionScope&) = delete;
  CurrentSessionScope& operator=(const CurrentSessionScope&) = delete;

 private:
  TIWUserSession* previous_;
};
