#pragma once
#include <memory>
#include <string>

#include "app/UserSession.h"

// The server controller: the listening address and port from the settings file, the session
// time-out page, and the settings that the web layer runs with.
class TIWServerController {
 public:
  // Reads bound, ip and port of section SERVER. Throws std::invalid_argument when port is no
  // whole number from 0 to 65535 (0: any free port).
  TIWServerController();

  const std::string AppName = "BrimcadeQV";
  const std::string Description = "Brimcade Web Call Recorder";
  const int SessionTimeout = 600;  // minutes without a request
  const int ThreadPoolSize = 32;

  std::string BoundIP;  // empty: every address of the machine
  int Port = 8039;
  std::string SessionTimeoutURL = "abc.html";

  // The new-session event: the session object, which creates the session's data module.
  std::unique_ptr<TIWUserSession> IWServerControllerBaseNewSession();
};
