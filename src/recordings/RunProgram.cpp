#include "recordings/RunProgram.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "base/ProgramFolder.h"

extern char** environ;

namespace recordings {
namespace {

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Linux programs have no ".exe": the name is taken as given.
std::string ProgramPath(const std::string& program, bool searchProgramFolder) {
  return searchProgramFolder ? base::ProgramFolder() + FileNameOf(program) : program;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
    // Own process group, a clean signal mask and default SIGPIPE: the server's own signal
    // handling must not leak into the program.
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &pipe);
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawnattr_t* Attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

pid_t Spawn(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  SpawnSetup setup;
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ) !=
      0)
    return -1;
  return pid;
}

int32_t WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

void ReapLater(pid_t pid) {
  std::thread([pid] { WaitForExit(pid); }).detach();
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false, quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

int32_t RunProgram(const std::string& program, const std::optional<std::string>& parameters,
                   const RunOptions& options) {
  const std::string path = ProgramPath(program, options.SearchProgramFolder);
  if (path.empty()) return -1;

  std::vector<std::string> arguments{path};
  for (std::string& argument : SplitCommandLine(parameters.value_or("")))
    arguments.push_back(std::move(argument));

  const pid_t pid = Spawn(path, arguments);
  if (pid < 0) return -1;
  if (options.Wait) return WaitForExit(pid);
  ReapLater(pid);
  return 0;
}

}  // namespace recordings
