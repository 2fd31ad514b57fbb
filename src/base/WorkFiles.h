#pragma once
#include <regex>
#include <string>

namespace base {

// Temporary work files and folders carry the id of the process that made them, as
// "<stem><PID>-<suffix>", so that a later start can tell a killed run's leftovers from the
// work of a live process sharing the program folder.
std::string WorkName(const std::string& stem);

// "<name>.tmp-<PID>-": the stem of a temporary file that will replace `name`.
std::string TemporaryNameOf(const std::string& name);

// Removes the entries of `folder` whose whole name matches `form` with the process id as its
// first group, where that process no longer runs. Files of this process's own id are taken as
// a former process's, so call it at start, before any work begins.
void RemoveLeftoverWorkFiles(const std::string& folder, const std::regex& form);

// The settings write's temporary files beside Brimcade.ini.
void RemoveLeftoverSettingsFiles();

}  // namespace base
