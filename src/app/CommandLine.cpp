/*
 * Turns the program's arguments into a CommandLine. --help, --home and --unit-dir must match
 * exactly, while the service switches go through ServiceSwitch: "-install" and "/SILENT" both
 * count, but "--install" does not. An unknown argument, or an option without its folder, throws
 * UsageError, and kUsage holds the text to show with it.
 */
#include "app/CommandLine.h"

#include <algorithm>

namespace app {
namespace {

std::string Upper(std::string text) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// INSTALL, UNINSTALL or SILENT after one "-" or "/"; empty for anything else.
std::string ServiceSwitch(const std::string& argument) {
  // A lone "-" or "/" is no switch, and so ends as an unknown one.
  if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return {};
  const std::string word = Upper(argument.substr(1));
  return word == "INSTALL" || word == "UNINSTALL" || word == "SILENT" ? word : std::string();
}

}  // namespace

const char* const kUsage =
    "Usage: brimcade [--home DIR] [--unit-dir DIR] [-INSTALL | -UNINSTALL] [-SILENT]\n"
    "  --home DIR      the program folder (default: the folder of the program file)\n"
    "  --unit-dir DIR  where -INSTALL and -UNINSTALL put the systemd unit\n"
    "                  (default: /etc/systemd/system)\n"
    "  -INSTALL        writes a systemd unit that runs the program\n"
    "  -UNINSTALL      removes that unit\n"
    "  -SILENT         no messages from -INSTALL and -UNINSTALL\n"
    "  --help          shows this text\n"
    "The service switches may also start with \"/\", in any letter case. Without -INSTALL or\n"
    "-UNINSTALL the program serves until it gets SIGINT or SIGTERM.\n";

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine command;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help") {
      command.action = CommandLine::Action::Help;
    } else if (argument == "--home" || argument == "--unit-dir") {
      // The folder is the next argument as it stands, even when it starts with "-". Given twice,
      // the last one counts.
      if (i + 1 == arguments.size()) throw UsageError(argument + " needs a folder.");
      (argument == "--home" ? command.home : command.unitFolder) = arguments[++i];
    } else if (const std::string word = ServiceSwitch(argument); word == "SILENT") {
      command.silent = true;
    } else if (word == "INSTALL" || word == "UNINSTALL") {
      // Help wins in any order: once it is set, no later INSTALL or UNINSTALL replaces it. Between
      // INSTALL and UNINSTALL, the last one counts.
      if (command.action != CommandLine::Action::Help) {
        command.action =
            word == "INSTALL" ? CommandLine::Action::Install : CommandLine::Action::Uninstall;
      }
    } else {
      throw UsageError("Unknown switch: " + argument);
    }
  }
  return command;
}

}  // namespace app
