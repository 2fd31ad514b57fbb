#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace containertest {

// Writes an executable shell script.
void WriteScript(const std::string& path, const std::string& body);

bool Exists(const std::string& path);

// Polls until the condition holds or the time is up; the result of the last poll.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace containertest
