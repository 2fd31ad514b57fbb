#pragma once
#include <chrono>
#include <string>

namespace web {

// The server's own log, BrimcadeQV.log in the program folder, for failures of the process
// itself (settings it cannot serve with, an address it cannot bind) and its stop; also on
// standard error.
void LogServerError(const std::string& message);

// A line of `kind` that may come in floods (a refused visitor, a slowed user name): written at
// most once per `interval`, with the count of the lines of its kind left out since the last.
void LogRepeatedServerError(const std::string& kind, const std::string& message,
                            std::chrono::seconds interval = std::chrono::seconds(1));

}  // namespace web
