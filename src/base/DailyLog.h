#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace base {

using Clock = std::chrono::system_clock;

// The process's one daily log: "dd/mm/yy hh:mm:ss -> " + message + CR LF appended to
// Log/Tazmo<ddmmyy>.log in the program folder, one open-write-close per line under one lock.
// The message's control characters are escaped (EscapeControls), so one message is one line.
// The folder is never created; a line that cannot be written is lost silently.
void AppendLogLine(const std::string& message, Clock::time_point now = Clock::now());
std::string LogFilePath(Clock::time_point day);

// The text with CR, LF, tab and every other ASCII control character written as \r, \n, \t
// or \xHH, C1 controls, U+2028 and U+2029 as \uHHHH, and each byte of a sequence that is not
// UTF-8 as \xHH; all else, backslashes included, is kept as it is.
std::string EscapeControls(std::string_view text);

// "Brimcade-LOG-Marrowfin:" + message on standard error (the debugger output, which is the
// service's journal), its control characters escaped as in the daily log.
void DebugOutput(const std::string& message);

}  // namespace base
