#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace recordings {

// The WAV output of a codec conversion: 44-byte header, 16-bit little-endian PCM, mono, 8000 Hz.
constexpr int kWavHeaderBytes = 44;
// The largest sample count the header's 32-bit sizes can describe (2n + 36 <= 2^32 - 1).
constexpr uint64_t kMaxWavSamples = (0xFFFFFFFFull - 36) / 2;

// The header for n samples; a larger n is written as kMaxWavSamples.
std::string MakeWavHeader(uint64_t sampleCount);

// True when the file is a RIFF WAVE file whose data chunk holds samples; false for a missing or
// unreadable file, another format, a header alone or a data chunk of size 0.
bool WavHasSamples(const std::string& path);

// The size in bytes of an open file; its read position is left where it was.
uint64_t GetStreamSize(int fd);

// How a codec recording is read, decrypted and decoded.
enum class DecoderOutput { None, Second, Fourth };
struct RecordingKind {
  std::string_view name;     // ".V64", or "" for a kind without a decoder
  int32_t blockBytes;        // read and decrypted at a time
  int32_t fullBlockLength;   // the length decoded from a full block
  uint32_t estimateSamples;  // estimate n = S * estimateSamples / estimateBytes
  uint32_t estimateBytes;
  int32_t mode;  // decoder mode, when output is not None
  DecoderOutput output;
  int32_t skipBytes = 0;   // head dropped before the blocks (".WAV", then read as ".V64")
  bool gathered = false;   // blocks gathered up to 24,000 bytes a decode (".729")
  bool v36Blocks = false;  // the first integer of "DecryptBuffer"
};

// The upper-cased extension of a stored path: from the last '.' after the last '\', ':' or '/'
// to the end; empty when there is none.
std::string RecordingExtension(const std::string& path);

// The kind an extension names; any other extension gives a kind that reads and decrypts blocks
// and decodes nothing.
const RecordingKind& KindOfExtension(std::string_view extension);

// The sample-count estimate for a source of `sourceBytes`, in 64-bit arithmetic.
uint64_t EstimateSamples(const RecordingKind& kind, uint64_t sourceBytes);

}  // namespace recordings
