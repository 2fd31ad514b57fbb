/*
 * Writes and checks the 16-bit mono 8000 Hz WAV files that codec conversions produce, and
 * describes each kind of codec recording. A kind gives its block size, decoder mode and output,
 * and a ratio for estimating samples from the source size. RecordingExtension gives a path's
 * upper-cased extension, and KindOfExtension maps it to a kind, with unknown extensions getting
 * one that decodes nothing. EstimateSamples uses that kind to size the output. WavHasSamples walks
 * the RIFF chunks to decide whether a finished file holds audio.
 */
#include "recordings/WavFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace recordings {
namespace {

// Appends the low `bytes` bytes of value, least significant first; 16000 with 4 bytes gives 80 3E
// 00 00.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Any extension not in kKinds gets this kind: 8000-byte blocks, a 1:1 estimate and no decoder.
constexpr RecordingKind kOther{"", 8000, 8000, 1, 1, 0, DecoderOutput::None};

// Example estimate: a .C11 source of 3300 bytes gives 3300 * 160 / 33 = 16000 samples.
constexpr std::array kKinds{
    RecordingKind{".V64", 8000, 8000, 1, 1, 103, DecoderOutput::Second},
    RecordingKind{".WAV", 8000, 8000, 1, 1, 103, DecoderOutput::Second, 58},
    RecordingKind{".729", 8000, 8000, 1, 1, 0, DecoderOutput::Fourth, 0, true},
    RecordingKind{".V36", 4500, 4500, 80, 45, 105, DecoderOutput::Second, 0, false, true},
    RecordingKind{".C10", 8000, 8000, 8, 1, 1, DecoderOutput::Second},
    RecordingKind{".C11", 8000, 7986, 160, 33, 8, DecoderOutput::Second},
    RecordingKind{".C12", 8000, 8000, 4, 1, 9, DecoderOutput::Second},
    RecordingKind{".C20", 8000, 8000, 4, 1, 2, DecoderOutput::Fourth},
    RecordingKind{".C30", 8000, 8000, 60, 16, 3, DecoderOutput::Fourth},
};

}  // namespace

std::string MakeWavHeader(uint64_t sampleCount) {
  // Clamping first keeps the sizes within 32 bits. At kMaxWavSamples the data is 4294967258 bytes
  // and the RIFF size is 4294967294.
  const uint32_t dataBytes = static_cast<uint32_t>(2 * std::min(sampleCount, kMaxWavSamples));
  std::string header = "RIFF";
  // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus the
  // data.
  PutLe(header, dataBytes + 36, 4);
  header += "WAVEfmt ";
  PutLe(header, 16, 4);     // format chunk size
  PutLe(header, 1, 2);      // PCM
  PutLe(header, 1, 2);      // mono
  PutLe(header, 8000, 4);   // samples per second
  PutLe(header, 16000, 4);  // bytes per second
  PutLe(header, 2, 2);      // bytes per sample frame
  PutLe(header, 16, 2);     // bits per sample
  header += "data";
  PutLe(header, dataBytes, 4);
  return header;
}

bool WavHasSamples(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  // Opening with ate puts the position at the end, so tellg gives the file size.
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  const auto readAt = [&file](uint64_t offset, char* into, std::streamsize length) {
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(into, length));
  };
  char riff[12];
  if (!readAt(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return false;
  // Chunks follow one another, each padded to an even size.
  for (uint64_t offset = 12; offset + 8 <= size;) {
    unsigned char chunk[8];
    if (!readAt(offset, reinterpret_cast<char*>(chunk), 8)) return false;
    // Chunk sizes are little-endian; the top byte is widened to 64 bits before its shift.
    const uint64_t length = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | uint64_t{chunk[7]} << 24;
    // The first data chunk decides the answer: it must declare bytes, and the file must hold at
    // least one byte past its chunk header.
    if (std::memcmp(chunk, "data", 4) == 0) return length > 0 && size > offset + 8;
    // Each chunk skip adds the 8-byte header, the body and a pad byte for an odd size; a 'fmt '
    // chunk of 16 bytes at offset 12 leads to offset 36.
    offset += 8 + length + (length & 1);
  }
  return false;
}

uint64_t GetStreamSize(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    throw std::runtime_error(std::string("Cannot read the source's size: ") + std::strerror(errno));
  }
  return static_cast<uint64_t>(status.st_size);
}

// '\' and ':' count as separators too. "C:\rec\a.v64" gives ".V64", and "dir.x/file" gives ""
// because its dot lies before the name.
std::string RecordingExtension(const std::string& path) {
  const size_t separator = path.find_last_of("\\:/");
  const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return "";
  std::string extension = path.substr(dot);
  // The cast to unsigned char keeps toupper's argument in its defined range for bytes above 0x7F.
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension;
}

const RecordingKind& KindOfExtension(std::string_view extension) {
  for (const RecordingKind& kind : kKinds) {
    // The comparison is exact, so a lower-case ".v64" falls to kOther unless it is upper-cased
    // first, as RecordingExtension does.
    if (kind.name == extension) return kind;
  }
  return kOther;
}

uint64_t EstimateSamples(const RecordingKind& kind, uint64_t sourceBytes) {
  // Multiplying before dividing keeps precision; a 1-byte .C30 source gives 1 * 60 / 16 = 3
  // samples.
  return sourceBytes * kind.estimateSamples / kind.estimateBytes;
}

}  // namespace recordings
