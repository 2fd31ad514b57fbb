#pragma once
#include <array>

namespace demo {

// A stored recording as the call table names it: the folder (`vrfilename`, eight characters) and
// the file (`callrecordid`). Every demo call names one of these; the tool that writes the demo
// recordings writes exactly these files, so the two lists can never drift apart.
struct StoredRecording {
  const char* folder;
  const char* file;
};

inline constexpr std::array<StoredRecording, 11> kRecordingPool = {{
    {"REC00001", "10000001.V64"},
    {"REC00001", "10000002.V36"},
    {"REC00002", "10000003.C10"},
    {"REC00002", "10000004.C11"},
    {"REC00003", "10000005.C12"},
    {"REC00003", "10000006.C20"},
    {"REC00004", "10000007.C30"},
    {"REC00004", "10000008.729"},
    {"REC00005", "10000009.WAV"},
    {"REC00005", "10000010.KVX"},
    {"ARCHIVE1", "10000011.vxq"},
}};

}  // namespace demo
