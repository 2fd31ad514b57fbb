#pragma once
#include <string>

namespace base {

// The folder that holds the settings file, the pictures, the caches and the logs: the folder of
// the running program file, or the one given with --home. Always ends with '/'.
const std::string& ProgramFolder();
void SetProgramFolder(const std::string& folder);

// Stored recording names use '\' between folder and file; files are opened with '/'.
std::string ToLocalPath(std::string path);

}  // namespace base
