#pragma once
#include <memory>
#include <string>

#include "app/UserSession.h"
#include "web/Session.h"

// The server controller: the listening address and port from the settings file, the session
// time-out page, and the settings that the web layer runs with.
class TIWServerController {
 public:
  // Reads bound, ip, port and MaxSessions of section SERVER. Throws std::invalid_argument when
  // port is no whole number from 0 to 65535 (0: any free port), or MaxSessions no whole number
  // from 1 to 1,000,000.
  TIWServerController();

  const std::string AppName = "BrimcadeQV";
  const std::string Description = "Brimcade Web Call Recorder";
  const int SessionTimeout = 600;            // minutes without a request, once logged in
  const int SessionTimeoutBeforeLogin = 10;  // minutes without a request, never logged in
  const int ThreadPoolSize = 32;

  std::string BoundIP;  // empty: every address of the machine
  int Port = 8039;
  std::string SessionTimeoutURL = "abc.html";
  // Live sessions at most; the default leaves most of a default limit of 1,024 open files to
  // connections, since every session holds a database connection.
  int MaxSessions = 256;

  // The new-session event: the session object of `session`, which creates the session's data
  // module; the module's messages show in `session`.
  std::unique_ptr<TIWUserSession> IWServerControllerBaseNewSession(web::Session& session);
};
