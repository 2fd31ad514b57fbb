#pragma once
#include <string>

namespace recordings {

// Copies a file to a temporary name beside the target and renames it over the target, so that
// a reader sees either the old file or the whole new one. False when any step failed; no
// temporary file stays behind.
bool CopyFileReplacing(const std::string& from, const std::string& to);

// Removes from Files/ the temporary files and extraction folders of processes that no longer
// run (see base::RemoveLeftoverWorkFiles).
void RemoveLeftoverRecordingWork();

}  // namespace recordings
