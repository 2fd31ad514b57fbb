#pragma once
#include <string>
#include <vector>

namespace web {

// The service switches: INSTALL, UNINSTALL and SILENT, each with a leading "-" or "/", in any
// letter case. Without INSTALL or UNINSTALL the program serves.
struct RunMode {
  enum class Kind { Serve, Install, Uninstall };
  Kind kind = Kind::Serve;
  bool silent = false;
};
RunMode ParseRunMode(const std::vector<std::string>& arguments);

struct ServiceUnit {
  std::string name;  // the unit is NAME.service
  std::string description;
  std::string program;  // the program file to run
  std::string home;     // its program folder
};

std::string ServiceUnitText(const ServiceUnit& unit);
std::string ServiceUnitPath(const std::string& unitFolder, const std::string& name);
// Writes the unit file; throws std::runtime_error when it cannot.
void InstallServiceUnit(const std::string& unitFolder, const ServiceUnit& unit);
// Removes the unit file; throws std::runtime_error when there is none or it cannot be removed.
void UninstallServiceUnit(const std::string& unitFolder, const std::string& name);

}  // namespace web
