#pragma once
// Shared pieces of the codec tests: loading a codec library, temporary folders, WAV reading.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "HalvornCodecs.h"
#include "recordings/CodecConversion.h"

namespace codectest {

inline const halvorn::Key kTestKey{{0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u}};

// A library opened with dlopen from `path`, with its two entry points.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path);
  ~LoadedLibrary();
  const recordings::CodecLibrary& Codec() const { return codec_; }
  void* Symbol(const char* name) const;
  void HandKey(const halvorn::Key& key) const;

 private:
  void* handle_;
  recordings::CodecLibrary codec_;
};

// A fresh folder under the temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& Path() const { return path_; }  // ends with '/'
  std::vector<std::string> Files() const;            // names, sorted

 private:
  std::string path_;
};

struct Wav {
  uint32_t riffSize = 0;
  uint32_t dataSize = 0;
  std::string header;
  std::vector<int16_t> samples;
};
Wav ReadWav(const std::string& path);  // a 44-byte header and the samples after it
bool FileExists(const std::string& path);

// Signal-to-noise ratio of `decoded` against `original` in dB, at the best lag within 0..maxLag
// samples of codec delay.
double SnrDb(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
             int maxLag = 0);

// Correlation of the loudness (dB per 20 ms) of `decoded` with that of `original`: near 1 when
// the decoded audio follows the original's syllables and pauses.
double EnvelopeCorrelation(const std::vector<int16_t>& original,
                           const std::vector<int16_t>& decoded);

// Runs a conversion with the given library, logging into `log`.
void Convert(const recordings::CodecLibrary* codec, const std::string& source,
             const std::string& target, std::vector<std::string>* log = nullptr);

}  // namespace codectest
