// ConvertFile: the outside converter for container recordings.
//
// Run with any arguments (the system passes "<folder>/VR/Player/Play.wav 1 1", which is ignored),
// it reads temp.KVX from its own folder and writes temp.wav there: 16-bit, 8,000 Hz, mono PCM
// behind a 44-byte WAV header. It exits 0 when temp.wav was written; on a bad or missing input it
// writes nothing and exits 2.
//
//   ConvertFile --make-kvx pcm|ulaw INPUT.wav OUTPUT.KVX
// writes a container recording from a 16-bit, 8,000 Hz, mono PCM WAV file (for tests and demos).
//
// The .KVX container, all numbers little-endian:
//   offset 0   4 bytes  "KVX1"
//   offset 4   2 bytes  payload encoding: 1 = 16-bit linear PCM, 7 = G.711 mu-law (one byte a
//   sample) offset 6   2 bytes  channels, always 1 offset 8   4 bytes  samples per second, always
//   8000 offset 12  payload to the end of the file
// A trailing odd byte of a PCM payload is ignored.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kMagic[4] = {'K', 'V', 'X', '1'};
constexpr size_t kHeaderSize = 12;
constexpr uint16_t kEncodingPcm = 1;
constexpr uint16_t kEncodingUlaw = 7;
constexpr uint32_t kSampleRate = 8000;

uint32_t ReadLe(const Bytes& bytes, size_t offset, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes.at(offset + i);
  return value;
}

void AppendLe(Bytes& bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendText(Bytes& bytes, const char* text) {
  bytes.insert(bytes.end(), text, text + 4);
}

std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

int16_t UlawToLinear(uint8_t code) {
  code = static_cast<uint8_t>(~code);
  const int magnitude = ((((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4)) - 0x84;
  return static_cast<int16_t>((code & 0x80) ? -magnitude : magnitude);
}

uint8_t LinearToUlaw(int16_t sample) {
  constexpr int kBias = 0x84, kClip = 32635;
  int value = sample;
  const int sign = value < 0 ? 0x80 : 0;
  if (value < 0) value = -value;
  value = std::min(value, kClip) + kBias;
  int exponent = 7;
  for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (value >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

Bytes WavFile(const std::vector<int16_t>& samples) {
  const uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
  Bytes wav;
  AppendText(wav, "RIFF");
  AppendLe(wav, dataSize + 36, 4);
  AppendText(wav, "WAVE");
  AppendText(wav, "fmt ");
  AppendLe(wav, 16, 4);
  AppendLe(wav, 1, 2);  // PCM
  AppendLe(wav, 1, 2);  // mono
  AppendLe(wav, kSampleRate, 4);
  AppendLe(wav, kSampleRate * 2, 4);
  AppendLe(wav, 2, 2);
  AppendLe(wav, 16, 2);
  AppendText(wav, "data");
  AppendLe(wav, dataSize, 4);
  for (const int16_t sample : samples) AppendLe(wav, static_cast<uint16_t>(sample), 2);
  return wav;
}

std::vector<int16_t> DecodeKvx(const Bytes& kvx) {
  if (kvx.size() < kHeaderSize || std::memcmp(kvx.data(), kMagic, 4) != 0)
    throw std::runtime_error("not a KVX container");
  const uint32_t encoding = ReadLe(kvx, 4, 2);
  if (ReadLe(kvx, 6, 2) != 1 || ReadLe(kvx, 8, 4) != kSampleRate)
    throw std::runtime_error("only 8000 Hz mono containers are supported");
  std::vector<int16_t> samples;
  if (encoding == kEncodingPcm) {
    for (size_t i = kHeaderSize; i + 1 < kvx.size(); i += 2)
      samples.push_back(static_cast<int16_t>(ReadLe(kvx, i, 2)));
  } else if (encoding == kEncodingUlaw) {
    for (size_t i = kHeaderSize; i < kvx.size(); ++i) samples.push_back(UlawToLinear(kvx[i]));
  } else {
    throw std::runtime_error("unknown payload encoding " + std::to_string(encoding));
  }
  return samples;
}

// The samples of a 16-bit, 8,000 Hz, mono PCM WAV file.
std::vector<int16_t> DecodeWav(const Bytes& wav) {
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 ||
      std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
    throw std::runtime_error("not a WAV file");
  bool formatSeen = false;
  for (size_t chunk = 12; chunk + 8 <= wav.size();) {
    const uint32_t size = ReadLe(wav, chunk + 4, 4);
    const size_t body = chunk + 8;
    if (std::memcmp(wav.data() + chunk, "fmt ", 4) == 0) {
      if (size < 16 || ReadLe(wav, body, 2) != 1 || ReadLe(wav, body + 2, 2) != 1 ||
          ReadLe(wav, body + 4, 4) != kSampleRate || ReadLe(wav, body + 14, 2) != 16)
        throw std::runtime_error("only 16-bit, 8000 Hz, mono PCM is supported");
      formatSeen = true;
    } else if (std::memcmp(wav.data() + chunk, "data", 4) == 0) {
      if (!formatSeen) throw std::runtime_error("data before format");
      const size_t end = std::min<size_t>(wav.size(), body + size);
      std::vector<int16_t> samples;
      for (size_t i = body; i + 1 < end; i += 2)
        samples.push_back(static_cast<int16_t>(ReadLe(wav, i, 2)));
      return samples;
    }
    chunk = body + size + (size & 1);
  }
  throw std::runtime_error("no data chunk");
}

Bytes EncodeKvx(const std::vector<int16_t>& samples, uint16_t encoding) {
  Bytes kvx(kMagic, kMagic + 4);
  AppendLe(kvx, encoding, 2);
  AppendLe(kvx, 1, 2);
  AppendLe(kvx, kSampleRate, 4);
  for (const int16_t sample : samples) {
    if (encoding == kEncodingPcm)
      AppendLe(kvx, static_cast<uint16_t>(sample), 2);
    else
      kvx.push_back(LinearToUlaw(sample));
  }
  return kvx;
}

std::string OwnFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  const std::string self(path, static_cast<size_t>(length));
  return self.substr(0, self.rfind('/') + 1);
}

int Convert() {
  const std::string folder = OwnFolder();
  const std::optional<Bytes> kvx = ReadFile(folder + "temp.KVX");
  if (!kvx) throw std::runtime_error("cannot read " + folder + "temp.KVX");
  const std::string output = folder + "temp.wav";
  if (!WriteFile(output, WavFile(DecodeKvx(*kvx)))) {
    std::remove(output.c_str());  // no half-written output for the caller to pick up
    throw std::runtime_error("cannot write " + output);
  }
  return 0;
}

int MakeKvx(const std::string& encodingName, const std::string& input, const std::string& output) {
  if (encodingName != "pcm" && encodingName != "ulaw")
    throw std::runtime_error("the encoding is pcm or ulaw");
  const std::optional<Bytes> wav = ReadFile(input);
  if (!wav) throw std::runtime_error("cannot read " + input);
  const uint16_t encoding = encodingName == "pcm" ? kEncodingPcm : kEncodingUlaw;
  if (!WriteFile(output, EncodeKvx(DecodeWav(*wav), encoding)))
    throw std::runtime_error("cannot write " + output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc > 1 && std::string(argv[1]) == "--make-kvx") {
      if (argc != 5)
        throw std::runtime_error("usage: ConvertFile --make-kvx pcm|ulaw IN.wav OUT.KVX");
      return MakeKvx(argv[2], argv[3], argv[4]);
    }
    return Convert();
  } catch (const std::exception& error) {
    std::cerr << "ConvertFile: " << error.what() << '\n';
    return 2;
  }
}
