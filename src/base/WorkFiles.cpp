/*
 * Names work files after the process that makes them and removes those whose process has ended.
 * Each entry of the folder is matched against the pattern, its first group is parsed as a pid, and
 * the entry is removed recursively only when that process has ended. An unreadable folder, an
 * unparsable id or a failed removal is passed over without error.
 */
#include "base/WorkFiles.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/ProgramFolder.h"

namespace base {
namespace {

// A process id reused by an unrelated process keeps its leftovers: never removing live work
// matters more than removing every leftover.
bool Ended(pid_t pid) {
  // Signal 0 only probes: EPERM means the process lives, so its files are kept.
  return pid == getpid() || (kill(pid, 0) == -1 && errno == ESRCH);
}

}  // namespace

std::string WorkName(const std::string& stem) {
  return stem + std::to_string(getpid()) + "-";
}

std::string TemporaryNameOf(const std::string& name) {
  return WorkName(name + ".tmp-");
}

void RemoveLeftoverWorkFiles(const std::string& folder, const std::regex& form) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    std::smatch match;
    if (!std::regex_match(name, match, form)) continue;
    pid_t pid = 0;
    try {
      pid = static_cast<pid_t>(std::stol(match[1].str()));
    } catch (const std::exception&) {
      continue;
    }
    std::error_code ignored;
    if (pid > 0 && Ended(pid)) std::filesystem::remove_all(entry.path(), ignored);
  }
}

void RemoveLeftoverSettingsFiles() {
  static const std::regex kForm(R"(Brimcade\.ini\.tmp-(\d+)-.*)");
  RemoveLeftoverWorkFiles(ProgramFolder(), kForm);
}

}  // namespace base
