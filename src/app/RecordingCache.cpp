/*
 * Builds the paths of the WAV cache files in the program folder's Files folder. Each public call
 * passes every id through WholeNumber, which returns the id unchanged or throws, and hands the
 * finished key to CacheFile, which wraps it as "Recording", key and ".wav".
 */
#include "app/RecordingCache.h"

#include <algorithm>
#include <stdexcept>

#include "base/ProgramFolder.h"

namespace {

// Ids come from the database; anything else in a file name could lead out of the folder.
const std::string& WholeNumber(const std::string& id) {
  // One leading minus is allowed, so "-12" passes, while "-" alone or "" leaves no digits and
  // throws.
  const std::string_view digits = std::string_view(id).substr(id.starts_with('-') ? 1 : 0);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw std::invalid_argument("'" + id + "' is not a valid integer value");
  return id;
}

std::string CacheFile(const std::string& key) {
  return RecordingCache::Folder() + "Recording" + key + ".wav";
}

}  // namespace

std::string RecordingCache::Folder() {
  return base::ProgramFolder() + "Files/";
}

std::string RecordingCache::LoginPageFile(const std::string& recordId) {
  return CacheFile(WholeNumber(recordId));
}

std::string RecordingCache::CallFinderFile(const std::string& userId, const std::string& recordId) {
  return CacheFile("_" + WholeNumber(userId) + "_" + WholeNumber(recordId));
}
