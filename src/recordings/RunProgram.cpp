#include "recordings/RunProgram.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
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

int32_t WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// Runs in the forked child, so only async-signal-safe calls. The server's signal handling
// (blocked stop signals, ignored SIGPIPE) must not leak into the program, and it gets only the
// standard descriptors. The program is killed when the thread that started it ends, so a killed
// server leaves no converter writing the work files that its next start uses. Reports errno
// through `failure` when the program cannot run.
[[noreturn]] void StartInChild(const char* path, char* const* argv, pid_t parent, int failure) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = 0;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    error = errno;
  } else if (getppid() != parent) {  // the server died before the setting took effect
    _exit(127);
  } else if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    error = errno;
  } else {
    execve(path, argv, environ);
    error = errno;
  }
  while (write(failure, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// The child's pid, or -1 when the program cannot run. The calling thread must outlive the
// child (it waits for it), since the child is killed when that thread ends.
pid_t Spawn(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) StartInChild(path.c_str(), argv.data(), parent, report[1]);
  close(report[1]);
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (pid < 0) return -1;
  if (got > 0) {  // the child could not run the program and has ended
    WaitForExit(pid);
    return -1;
  }
  return pid;
}

// Without Wait, a thread of its own starts the program and waits for it, so that the program
// does not end with the caller's thread.
int32_t SpawnAndReapLater(const std::string& path, const std::vector<std::string>& arguments) {
  std::promise<pid_t> started;
  std::future<pid_t> pid = started.get_future();
  std::thread([started = std::move(started), path, arguments]() mutable {
    const pid_t child = Spawn(path, arguments);
    started.set_value(child);
    if (child > 0) WaitForExit(child);
  }).detach();
  return pid.get() < 0 ? -1 : 0;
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

  if (!options.Wait) return SpawnAndReapLater(path, arguments);
  const pid_t pid = Spawn(path, arguments);
  return pid < 0 ? -1 : WaitForExit(pid);
}

}  // namespace recordings
