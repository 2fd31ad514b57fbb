/*
 * Writes and removes a systemd service unit. ServiceUnitText renders the unit's text,
 * ServiceUnitPath names it "<name>.service" in the given folder, and the install and uninstall
 * calls write or delete that file, throwing std::runtime_error on failure.
 */
#include "app/ServiceUnit.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace app {
namespace {

// One word of an ExecStart line, quoted so that blanks, quotes and specifiers stay literal.
std::string UnitWord(const std::string& word) {
  std::string quoted = "\"";
  for (char c : word) {
    // Example: a"b%c$ becomes "a\"b%%c$$". Backslashes escape quotes and backslashes, while % and
    // $ are doubled so that systemd expands no specifier or variable.
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    if (c == '$') quoted += '$';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string ServiceUnitText(const ServiceUnit& unit) {
  return "[Unit]\nDescription=" + unit.description +
         "\nAfter=network.target\n\n[Service]\nExecStart=" + UnitWord(unit.program) + " --home " +
         UnitWord(unit.home) +
         "\nRestart=on-failure\nLimitNOFILE=65536\n\n[Install]\nWantedBy=multi-user.target\n";
}

std::string ServiceUnitPath(const std::string& unitFolder, const std::string& name) {
  return (std::filesystem::path(unitFolder) / (name + ".service")).string();
}

void InstallServiceUnit(const std::string& unitFolder, const ServiceUnit& unit) {
  const std::string path = ServiceUnitPath(unitFolder, unit.name);
  std::ofstream file(path, std::ios::trunc);
  if (!(file << ServiceUnitText(unit)) || !file.flush()) {
    throw std::runtime_error("Cannot write " + path + ".");
  }
}

void UninstallServiceUnit(const std::string& unitFolder, const std::string& name) {
  const std::string path = ServiceUnitPath(unitFolder, name);
  std::error_code error;
  // remove returns false both for a missing file, which leaves `error` clear, and for a failure,
  // which sets it; the message tells the two apart.
  if (!std::filesystem::remove(path, error)) {
    throw std::runtime_error("Cannot remove " + path +
                             (error ? ": " + error.message() : ": no such service") + ".");
  }
}

}  // namespace app
