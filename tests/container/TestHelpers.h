#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace containertest {

// Writes an executable shell script.
void WriteScript(const std::string& path, const std::string& body);

bool Exists(const std::string& path);

// How a folder the system works in can be unusable. The tests run as root, which ignores
// permission bits, so a read-only folder is played by a file in the folder's place: nothing can
// be created in it either.
enum class Unusable { Missing, FileInItsPlace };
void MakeUnusable(const std::string& folder, Unusable how);

// Polls until the condition holds or the time is up; the result of the last poll.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace containertest
