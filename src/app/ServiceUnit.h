#pragma once
#include <string>

namespace app {

struct ServiceUnit {
  std::string name;  // the unit is NAME.service
  std::string description;
  std::string program;  // the program file to run
  std::string home;     // its program folder
};

// The unit raises the open-file limit: every connection and every session holds a file.
std::string ServiceUnitText(const ServiceUnit& unit);
std::string ServiceUnitPath(const std::string& unitFolder, const std::string& name);
// Writes the unit file; throws std::runtime_error when it cannot.
void InstallServiceUnit(const std::string& unitFolder, const ServiceUnit& unit);
// Removes the unit file; throws std::runtime_error when there is none or it cannot be removed.
void UninstallServiceUnit(const std::string& unitFolder, const std::string& name);

}  // namespace app
