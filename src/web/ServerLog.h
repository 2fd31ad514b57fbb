#pragma once
#include <string>

namespace web {

// The server's own log, BrimcadeQV.log in the program folder, for failures of the process
// itself (settings it cannot serve with, an address it cannot bind); also on standard error.
void LogServerError(const std::string& message);

}  // namespace web
