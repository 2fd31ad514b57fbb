#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "web/Page.h"
#include "web/Session.h"

namespace app {

// The first page of every session; the pages above this folder supply it.
using StartPage = std::function<std::unique_ptr<web::Page>(web::Session&)>;

// What the process does once its program folder is known: the server controller reads the
// settings (in every run mode), then the unit is installed or removed, or the program serves
// until SIGINT or SIGTERM. Returns the exit code: 1 when the settings or the listening address
// cannot be used (the reason goes to the server log).
int RunService(const CommandLine& command, const StartPage& startPage);

// The program: reads the command line (the usage for --help; the usage and exit code 2 for a
// switch it does not know), sets the program folder and runs the service.
int Main(const std::vector<std::string>& arguments, const StartPage& startPage);

}  // namespace app
