#pragma once
#include <memory>
#include <vector>

#include "app/SessionData.h"
#include "web/Session.h"

// The per-session object: owns the session's data module from session start to session end.
// The web layer keeps it as the session's state and makes it current while it serves the
// session.
class TIWUserSession : public web::SessionState {
 public:
  TIWUserSession();
  ~TIWUserSession() override;  // runs IWUserSessionBaseDestroy

  std::unique_ptr<TFeaturesDM> FeaturesDM;

  void Enter() override;
  void Leave() override;
  void Rest() override;  // closes the SQLite connection until its next statement

 private:
  void IWUserSessionBaseDestroy();

  std::vector<TIWUserSession*> previous_;  // what was current before each Enter
};

// The session object of a session of the web layer; throws std::logic_error when it has none.
TIWUserSession& UserSessionOf(const web::Session& session);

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
