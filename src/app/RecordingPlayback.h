#pragma once
#include <string>

class TFeaturesDM;

// The play service of the call finder and the login page: it turns a call's stored recording into
// the cache file that the page's player plays (RecordingCache), by the recording's kind, under the
// conversion guard (ConversionGuard), and says whether the file holds anything to play.
//
// How a page plays the call of a grid row (record id, DDI and stored name all from the page's own
// state, never from the request):
//   1. Permission: dm.IsDdiAllowed(ddi), the DDI being "N/A" for a call whose trimmed direction is
//      not "I". Refused: dm.AddAudit(recordId, TFeaturesDM::AuditRefused), the message
//      "You do not have permission to play this call.", nothing played. A check that cannot be
//      answered throws: nothing is audited or played.
//   2. The cache file: RecordingCache::CallFinderFile(dm.UserId, recordId) in the call finder,
//      RecordingCache::LoginPageFile(recordId) on the login page.
//   3. PrepareRecording(dm, storedName, cacheFile, rules). An error (an archive that cannot be
//      extracted, a settings file that cannot be written) passes on after the guard is released:
//      the page shows it and writes no audit row of type 1.
//   4. dm.AddAudit(recordId, TFeaturesDM::AuditPlayed) for the permitted play, whatever step 3
//      returned (its failure is only logged).
//   5. When step 3 returned true: the player's SetFileName(cacheFile), which the browser fetches
//      through /media/TOKEN, and the download image unless dm.UserType is 3; the download sends
//      the player's FileName() under its own name. When it returned false: the message
//      kRecordingNotConverted, and neither player nor download image.
//   The call finder also resets its dates to today after a play that ends normally.

// Where a play comes from, which decides when it converts and how it uses the guard.
enum class PlayRules {
  // Waits for and takes the guard at every play; converts a container or an archived recording at
  // every play, a codec recording only when its cache file is missing.
  CallFinder,
  // Waits for the guard at every play and takes it only around a conversion that runs; converts
  // every kind only when the cache file is missing.
  LoginPageGrid,
  // The single-call direct link: no guard; converts every kind only when the cache file is
  // missing.
  LoginPageLink,
};

// A stored path holding ".KVX" is a container recording, else one holding ".vxq" an archived
// recording (exact letters, anywhere in the path), anything else a codec recording.
enum class ConversionKind { Container, Archive, Codec };
ConversionKind ConversionKindOf(const std::string& sourcePath);

// Whether a play converts a recording of this kind, given whether its cache file exists.
bool ConvertsAtPlay(ConversionKind kind, PlayRules rules, bool cacheFileExists);

inline constexpr const char* kRecordingNotConverted = "The recording could not be converted.";

// Makes `cacheFile` from the recording whose stored name ("folder\file", relative to
// dm.StoragePath) is given. True when the cache file holds samples; otherwise the file is removed
// and the result is false.
bool PrepareRecording(TFeaturesDM& dm, const std::string& storedName, const std::string& cacheFile,
                      PlayRules rules);
