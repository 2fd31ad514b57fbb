#pragma once
#include <mutex>
#include <string>

#include "recordings/CodecLibrary.h"
#include "recordings/ConversionLog.h"

namespace recordings {

// What a codec conversion uses: the library (null when it is not available to the caller), the
// lock that every call into it holds, and where failures are reported.
struct ConversionServices {
  const CodecLibrary* codec;
  std::mutex& lock;
  LogLine log;
};

// Decrypts and decodes the codec recording at `source` (a local path) into a WAV file at `target`.
// The WAV is written to a temporary file beside the target and renamed onto it when complete; when
// the source cannot be opened, the library is not available or the conversion fails, no target is
// left. Failures are logged, never thrown.
void ConvertCodecRecording(const std::string& source, const std::string& target,
                           const ConversionServices& services);

}  // namespace recordings
