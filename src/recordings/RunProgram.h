#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recordings {

struct RunOptions {
  // The program is always started by its path with an argument vector, so quoting changes
  // nothing and no command-line length limit applies.
  bool Quoted = false;
  bool SearchProgramFolder = false;
  bool Wait = false;
  bool MinimiseOwner = false;  // there is no owner window here; accepted and ignored
  void* OwnerWindow = nullptr;
};

// Starts a program without a shell, with only the standard descriptors inherited. The program
// is killed when this process ends, however it ends. -1 when it cannot be started; with Wait its
// exit code (128 + the signal number when a signal ended it); otherwise 0 at once, and the child is
// reaped later.
int32_t RunProgram(const std::string& program, const std::optional<std::string>& parameters,
                   const RunOptions& options);

// Splits parameter text into arguments as a command line is split: blanks and tabs separate,
// double quotes group (and are dropped).
std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace recordings
