#pragma once
#include <string>

namespace demo {

// Writes a complete demo program folder at `folder`: the settings file, the installation's
// folders and an SQLite database with the recorder's tables, users, directory and `calls` calls
// over the last 90 days. The database and the settings file are replaced; nothing else in the
// folder is touched. Throws on any failure.
void BuildDemoFolder(const std::string& folder, int calls);

}  // namespace demo
