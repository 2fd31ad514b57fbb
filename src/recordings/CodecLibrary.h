#pragma once
#include <cstdint>
#include <mutex>

namespace recordings {

// The codec and decryption library's two entry points, with the C signatures of its interface.
using ServiceCallFn = int32_t (*)(const char* command, int32_t a, int32_t b, int32_t c, int32_t d,
                                  void* pointer, int32_t e, int32_t f, int32_t g);
using CelpV64PcmFn = int32_t (*)(const void* input, void* out1, void* out2, void* out3, void* out4,
                                 int32_t length, int32_t mode);

// Output buffer sizes the decoder may fill; one decode yields at most 64,000 samples.
constexpr int kDecoderOut1Bytes = 64000;
constexpr int kDecoderOut2Bytes = 128000;
constexpr int kDecoderOut3Bytes = 128000;
constexpr int kDecoderOut4Bytes = 128000;
constexpr int kMaxDecodedSamples = 64000;

struct CodecLibrary {
  ServiceCallFn ServiceCall = nullptr;
  CelpV64PcmFn CELP_V64_PCM = nullptr;
};

// Loads Halvorn.so from the program folder once per process; later calls return the same
// entry points. False when the library cannot be loaded or an entry point is missing (a later
// call tries again).
bool LoadCodecLibrary();
const CodecLibrary& Codec();  // valid after LoadCodecLibrary returned true

// The library's key and decoder state are process-wide: every call into it holds this lock.
std::mutex& ConversionLock();

}  // namespace recordings
