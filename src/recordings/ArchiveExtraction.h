#pragma once
#include <string>

#include "recordings/ConversionLog.h"

namespace recordings {

// Where archived recordings are stored and how they are opened.
struct ArchiveStore {
  std::string storagePath;  // the stored names are relative to it
  std::string password;     // of the AES-256 zip archives
};

// Extracts an archived recording (stored name: an eight-character folder, '\', the archive) into
// `target`. The archive is copied from the store into a fresh private folder under Files/ and
// extracted there; the member named like the archive with ".wav" is moved to the target, which is
// never replaced, and the folder is removed afterwards, so nothing of an earlier extraction can
// become this call's recording. A copy that fails is logged with its error code and nothing is
// extracted. Failures of the archive itself (unreadable, wrong password, damaged member, no
// archive name, a stored name with a ".." part) throw std::runtime_error.
void ExtractArchivedRecording(const std::string& storedName, const std::string& target,
                              const ArchiveStore& store, const LogLine& log);

}  // namespace recordings
