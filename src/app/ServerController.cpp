/*
 * Turns section SERVER of the settings file into the controller's values, and derives default
 * limits from the machine. The constructor takes the available memory (physical, or the cgroup's
 * limit when smaller) and budgets half of it for rows unless MemoryBudgetMB is set. It then sizes
 * MaxSessions from the open-file limit and from the memory left after that budget. A MaxSessions
 * in the settings replaces that default.
 */
#include "app/ServerController.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "base/ProgramFolder.h"
#include "base/Settings.h"
#include "base/Text.h"

namespace {

int64_t WholeNumberIn(const std::string& text, int64_t least, int64_t most,
                      const std::string& what) {
  const auto number = base::ParseWholeNumber(text);
  if (!number || *number < least || *number > most) {
    throw std::invalid_argument("'" + text + "' is not a valid " + what);
  }
  return *number;
}

constexpr uint64_t kFilesPerSession = 4;         // database file, journal, shared memory, socket
constexpr uint64_t kReservedFiles = 1024;        // connections, logs, recordings being converted
constexpr uint64_t kMemoryPerSession = 2 << 20;  // its pages and state, apart from rows
constexpr uint64_t kMegabyte = 1 << 20;
constexpr int64_t kMostBudgetMB = 1000000000;
constexpr uint64_t kLeastSessions = 16;
constexpr uint64_t kMostSessions = 1000000;

uint64_t OpenFileLimit() {
  rlimit limit{};
  return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
}

uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * pageSize : 0;
}

std::string CgroupMemoryLimit() {
  std::ifstream file("/sys/fs/cgroup/memory.max");
  std::string text;
  std::getline(file, text);
  return text;
}

}  // namespace

// Example: 65536 files give (65536 - 1024) / 4 = 16128 sessions. 8 GiB of memory with a 4 GiB row
// budget gives 4 GiB / 2 MiB = 2048 sessions, so the result is 2048. A count whose reserve is not
// exceeded becomes 0, and the clamp then returns 16.
int DefaultMaxSessions(uint64_t openFiles, uint64_t memoryBytes, uint64_t rowBudgetBytes) {
  const uint64_t byFiles =
      openFiles > kReservedFiles ? (openFiles - kReservedFiles) / kFilesPerSession : 0;
  const uint64_t byMemory =
      memoryBytes > rowBudgetBytes ? (memoryBytes - rowBudgetBytes) / kMemoryPerSession : 0;
  return static_cast<int>(std::clamp(std::min(byFiles, byMemory), kLeastSessions, kMostSessions));
}

uint64_t AvailableMemory(uint64_t physicalBytes, const std::string& cgroupLimit) {
  const auto limit = base::ParseWholeNumber(base::Trimmed(cgroupLimit));
  // Text that is not a positive whole number, such as "max" or the empty line of a missing file,
  // leaves physical memory unchanged.
  if (!limit || *limit <= 0) return physicalBytes;
  return std::min(physicalBytes, static_cast<uint64_t>(*limit));
}

TIWServerController::TIWServerController() {
  const base::IniFile ini = base::ReadSettings();
  const bool bound = ini.ReadBool("SERVER", "bound", false);
  const std::string ip = ini.ReadString("SERVER", "ip", "127.0.0.1");
  const std::string port = ini.ReadString("SERVER", "port", "80");
  SessionTimeoutURL = base::ProgramFolder() + "VR/Timeout.html";
  if (bound) BoundIP = ip;
  Port = static_cast<int>(WholeNumberIn(port, 0, 65535, "port number"));
  const uint64_t memory = AvailableMemory(PhysicalMemory(), CgroupMemoryLimit());
  // Half the available memory in megabytes, and at least 1, so a machine that reports no memory
  // still gets a budget that passes the 1 to 1,000,000,000 range.
  MemoryBudgetMB = std::max<int64_t>(1, static_cast<int64_t>(memory / 2 / kMegabyte));
  if (const auto budget = ini.Find("SERVER", "MemoryBudgetMB")) {
    MemoryBudgetMB =
        WholeNumberIn(*budget, 1, kMostBudgetMB, "memory budget in megabytes (MemoryBudgetMB)");
  }
  // This uses the budget just settled, so a MemoryBudgetMB from the settings also moves the
  // default session count.
  MaxSessions = DefaultMaxSessions(OpenFileLimit(), memory,
                                   static_cast<uint64_t>(MemoryBudgetMB) * kMegabyte);
  if (const auto sessions = ini.Find("SERVER", "MaxSessions")) {
    MaxSessions =
        static_cast<int>(WholeNumberIn(*sessions, 1, 1000000, "number of sessions (MaxSessions)"));
  }
  if (const auto perUser = ini.Find("SERVER", "MaxSessionsPerUser")) {
    MaxSessionsPerUser = static_cast<int>(
        WholeNumberIn(*perUser, 1, 1000000, "number of sessions per user (MaxSessionsPerUser)"));
  }
}

std::unique_ptr<TIWUserSession> TIWServerController::IWServerControllerBaseNewSession(
    web::Session& session) {
  auto userSession = std::make_unique<TIWUserSession>();
  // The lambda holds `session` by reference, so it must not be called once that web session is
  // gone.
  userSession->FeaturesDM->ShowMessage = [&session](const std::string& text) {
    session.ShowMessage(text);
  };
  return userSession;
}
