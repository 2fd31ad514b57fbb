#pragma once
#include <string>
#include <vector>

namespace web {

// What the process does once its program folder is known: the server controller reads the
// settings (in every run mode), then the unit is installed or removed, or the program serves
// until SIGINT or SIGTERM. Returns the exit code.
int RunService(const std::vector<std::string>& arguments, const std::string& unitFolder);

}  // namespace web
