#include <string>
#include <vector>

#include "base/ProgramFolder.h"
#include "pages/PageRegistry.h"
#include "web/Service.h"

// Options: --home DIR (the program folder; default: the folder of the program file) and
// --unit-dir DIR (where INSTALL and UNINSTALL put the service unit).
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string unitFolder = "/etc/systemd/system";
  std::vector<std::string> switches;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--home" && i + 1 < arguments.size()) {
      base::SetProgramFolder(arguments[++i]);
    } else if (arguments[i] == "--unit-dir" && i + 1 < arguments.size()) {
      unitFolder = arguments[++i];
    } else {
      switches.push_back(arguments[i]);
    }
  }
  pages::RegisterPages();
  return web::RunService(switches, unitFolder);
}
