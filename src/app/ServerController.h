#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/UserSession.h"
#include "web/Session.h"

// The sessions that `openFiles` descriptors and `memoryBytes` of memory hold: a session keeps
// a few files open (its database connection) and some memory beside its rows, which share
// `rowBudgetBytes` of that memory; connections need files too.
int DefaultMaxSessions(uint64_t openFiles, uint64_t memoryBytes, uint64_t rowBudgetBytes);

// The memory available to the program: physical memory, or the cgroup's limit when smaller.
// `cgroupLimit` is the text of the cgroup's memory.max ("max" or bytes; empty when none).
uint64_t AvailableMemory(uint64_t physicalBytes, const std::string& cgroupLimit);

// The server controller: the listening address and port from the settings file, the session
// time-out page, and the settings that the web layer runs with.
class TIWServerController {
 public:
  // Reads bound, ip, port, MaxSessions, MaxSessionsPerUser and MemoryBudgetMB of section
  // SERVER. Throws std::invalid_argument when port is no whole number from 0 to 65535 (0: any
  // free port), either cap no whole number from 1 to 1,000,000, or the budget none from 1 to
  // 1,000,000,000.
  TIWServerController();

  const std::string AppName = "BrimcadeQV";
  const std::string Description = "Brimcade Web Call Recorder";
  const int SessionTimeout = 600;            // minutes without a request, once logged in
  const int SessionTimeoutBeforeLogin = 10;  // minutes without a request, never logged in
  const int ThreadPoolSize = 32;

  std::string BoundIP;  // empty: every address of the machine
  int Port = 8039;
  std::string SessionTimeoutURL = "abc.html";
  // Live sessions at most; by default what the process's open-file limit and the machine's
  // memory allow (DefaultMaxSessions).
  int MaxSessions = 256;
  // Logged-in sessions of one user at most.
  int MaxSessionsPerUser = 32;
  // Megabytes of rows that sessions may hold in all; by default half the memory available.
  int64_t MemoryBudgetMB = 1024;

  // The new-session event: the session object of `session`, which creates the session's data
  // module; the module's messages show in `session`.
  std::unique_ptr<TIWUserSession> IWServerControllerBaseNewSession(web::Session& session);
};
