/*
 * Reads the service switches from the command line and writes or removes a systemd unit file. The
 * unit runs the program with --home set to its folder and restarts it on failure.
 */
#include "web/ServiceUnit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace web {
namespace {

std::string Upper(std::string text) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 0x7f.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// One word of an ExecStart line, quoted so that blanks, quotes and specifiers stay literal.
std::string UnitWord(const std::string& word) {
  // Example: the word a"b%$ becomes "a\"b%%$$": quote and backslash get a backslash, while percent
  // and dollar are doubled.
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    if (c == '$') quoted += '$';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

RunMode ParseRunMode(const std::vector<std::string>& arguments) {
  RunMode mode;
  for (const std::string& argument : arguments) {
    // Words shorter than two characters or without a leading "-" or "/" are ignored, and a later
    // switch wins, so "-install /Uninstall" gives Uninstall.
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) continue;
    const std::string word = Upper(argument.substr(1));
    if (word == "INSTALL") mode.kind = RunMode::Kind::Install;
    if (word == "UNINSTALL") mode.kind = RunMode::Kind::Uninstall;
    if (word == "SILENT") mode.silent = true;
  }
  return mode;
}

std::string ServiceUnitText(const ServiceUnit& unit) {
  return "[Unit]\nDescription=" + unit.description +
         "\nAfter=network.target\n\n[Service]\nExecStart=" + UnitWord(unit.program) + " --home " +
         UnitWord(unit.home) + "\nRestart=on-failure\n\n[Install]\nWantedBy=multi-user.target\n";
}

std::string ServiceUnitPath(const std::string& unitFolder, const std::string& name) {
  return (std::filesystem::path(unitFolder) / (name + ".service")).string();
}

void InstallServiceUnit(const std::string& unitFolder, const ServiceUnit& unit) {
  const std::string path = ServiceUnitPath(unitFolder, unit.name);
  // trunc replaces any unit file of the same name.
  std::ofstream file(path, std::ios::trunc);
  // The explicit flush makes a failed write show here as an exception instead of being lost when
  // the stream closes.
  if (!(file << ServiceUnitText(unit)) || !file.flush()) {
    throw std::runtime_error("Cannot write " + path + ".");
  }
}

void UninstallServiceUnit(const std::string& unitFolder, const std::string& name) {
  const std::string path = ServiceUnitPath(unitFolder, name);
  std::error_code error;
  // remove returns false with no error code when the file does not exist, which gives the "no such
  // service" message.
  if (!std::filesystem::remove(path, error)) {
    throw std::runtime_error("Cannot remove " + path +
                             (error ? ": " + error.message() : ": no such service") + ".");
  }
}

}  // namespace web
