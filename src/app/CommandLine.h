#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace app {

// The program's command line. The service switches INSTALL, UNINSTALL and SILENT are written
// with a leading "-" or "/", in any letter case.
struct CommandLine {
  enum class Action { Serve, Install, Uninstall, Help };
  Action action = Action::Serve;
  bool silent = false;
  std::string home;  // the program folder; empty: the folder of the program file
  std::string unitFolder = "/etc/systemd/system";
};

class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Throws UsageError for a switch it does not know or an option without its value.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace app
