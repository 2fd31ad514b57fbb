#pragma once
#include <string>

// Folder Files of the program folder, where plays keep the WAV files that they convert recordings
// into. Names are "Recording", a key and ".wav":
// - the login page's key is the record id ("Recording123.wav"), one file per call for every
//   session;
// - the call finder's key is "_", the user id, "_" and the record id ("Recording_1_23.wav"), one
//   file per user and call.
// Both ids must be whole numbers (std::invalid_argument otherwise), so a call finder key, which
// alone begins with "_", never equals another pair's key or a login page key.
class RecordingCache {
 public:
  static std::string Folder();
  static std::string LoginPageFile(const std::string& recordId);
  static std::string CallFinderFile(const std::string& userId, const std::string& recordId);
};
