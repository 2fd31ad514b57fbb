/*
 * Produces encrypted test recordings in every format the library decodes. Samples come from a
 * 16-bit 8 kHz mono PCM WAV file read by ReadPcmWav or from SpeechLikeSignal. EncodePlainStream
 * turns the samples into the plain stream of a kind using the shared codecs, EncryptStream XORs it
 * block by block with a Keystream, and EncodeRecording adds the clear A-law WAV head for ".WAV".
 * ParseKey reads the four key words from text, and WriteFileBytes and WritePcmWav write the
 * results.
 */
#include "HalvornEncoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

extern "C" {
#include <bcg729/encoder.h>
#include <gsm.h>
}

namespace halvorn {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Writes the low `bytes` bytes, least significant first. Example: 8000 with 2 bytes appends 0x40
// then 0x1F.
void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The caller must keep at + bytes within the string. ReadPcmWav checks this before each read.
uint32_t GetLe(const std::string& in, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint32_t{static_cast<uint8_t>(in[at + i])} << (8 * i);
  return value;
}

// Rounds the length up to whole frames with zero samples. Example: 161 samples, frame 80 → (161 +
// 79) / 80 × 80 = 240. An empty input stays empty, so the encoders then emit nothing.
std::vector<int16_t> PaddedTo(const std::vector<int16_t>& samples, size_t frameSamples) {
  std::vector<int16_t> padded(samples);
  padded.resize((samples.size() + frameSamples - 1) / frameSamples * frameSamples, 0);
  return padded;
}

std::string EncodeAlaw(const std::vector<int16_t>& samples) {
  std::string out;
  out.reserve(samples.size());
  for (int16_t s : samples) out.push_back(static_cast<char>(LinearToAlaw(s)));
  return out;
}

// 12 bytes of RIFF/WAVE, 26 of fmt, 12 of fact and 8 of data header make 58. With one byte per
// sample the byte and sample counts are the same number.
std::string AlawWavHead(uint32_t sampleCount) {
  std::string head = "RIFF";
  PutLe(head, kWavHeadBytes - 8 + sampleCount, 4);
  head += "WAVEfmt ";
  PutLe(head, 18, 4);
  PutLe(head, 6, 2);     // A-law
  PutLe(head, 1, 2);     // mono
  PutLe(head, 8000, 4);  // samples per second
  PutLe(head, 8000, 4);  // bytes per second
  PutLe(head, 1, 2);     // block align
  PutLe(head, 8, 2);     // bits per sample
  PutLe(head, 0, 2);     // no extra format bytes
  head += "fact";
  PutLe(head, 4, 4);
  PutLe(head, sampleCount, 4);
  head += "data";
  PutLe(head, sampleCount, 4);
  return head;
}

// Runs bcg729 over whole 80-sample frames; each frame's 10 bytes go to emit(frameIndex, bytes).
template <typename Emit>
void EncodeG729Frames(const std::vector<int16_t>& samples, Emit emit) {
  const std::vector<int16_t> padded = PaddedTo(samples, kG729FrameSamples);
  // A fresh encoder for every stream, so each recording starts from clean state. It is closed
  // after the last frame.
  bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
  uint8_t frame[kG729FrameBytes];
  for (size_t f = 0; f * kG729FrameSamples < padded.size(); ++f) {
    uint8_t length = 0;
    bcg729Encoder(encoder, padded.data() + f * kG729FrameSamples, frame, &length);
    emit(f, frame);
  }
  closeBcg729EncoderChannel(encoder);
}

std::string EncodeC10(const std::vector<int16_t>& samples) {
  std::string out;
  EncodeG729Frames(samples, [&](size_t, const uint8_t* frame) {
    out.append(reinterpret_cast<const char*>(frame), kG729FrameBytes);
  });
  return out;
}

std::string Encode729(const std::vector<int16_t>& samples) {
  std::string out;
  // Padding to 160 samples gives an even frame count, so every record gets both frames. Example: f
  // = 3 lands at 320 - 160 + 64 = 224 in the record appended for f = 2.
  EncodeG729Frames(PaddedTo(samples, kRecordSamples), [&](size_t f, const uint8_t* frame) {
    if (f % 2 == 0) out.append(kRecordBytes, '\0');
    const size_t at = out.size() - kRecordBytes + kRecordFrameOffset[f % 2];
    out[at] = static_cast<char>(kRecordVoice);
    std::copy_n(frame, kG729FrameBytes, out.begin() + at + 1);
  });
  return out;
}

std::string EncodeGsm(const std::vector<int16_t>& samples) {
  // The padding check skips f = 0 and never runs after the final frame. This leaves the file's
  // last block without padding, as the decoder's 33-byte framing expects.
  std::vector<int16_t> padded = PaddedTo(samples, kGsmFrameSamples);
  gsm encoder = gsm_create();
  std::string out;
  gsm_byte frame[kGsmFrameBytes];
  for (size_t f = 0; f * kGsmFrameSamples < padded.size(); ++f) {
    // A full block carries 242 frames and 14 bytes of padding.
    if (f > 0 && f % kGsmBlockFrames == 0) out.append(kBlockBytes % kGsmFrameBytes, '\0');
    gsm_encode(encoder, padded.data() + f * kGsmFrameSamples, frame);
    out.append(reinterpret_cast<const char*>(frame), kGsmFrameBytes);
  }
  gsm_destroy(encoder);
  return out;
}

std::string EncodeIma(const std::vector<int16_t>& samples) {
  const std::vector<int16_t> padded = PaddedTo(samples, kImaFrameSamples);
  ImaState state;
  std::string out;
  for (size_t f = 0; f * kImaFrameSamples < padded.size(); ++f) {
    // The header holds the state before the frame's samples, which is exactly what DecodeIma
    // reloads. Two bytes of predictor, one byte of index and two zero bytes make the 5-byte
    // header.
    PutLe(out, static_cast<uint16_t>(state.predictor), 2);
    PutLe(out, static_cast<uint32_t>(state.index), 1);
    PutLe(out, 0, 2);
    const int16_t* frame = padded.data() + f * kImaFrameSamples;
    for (int i = 0; i < kImaFrameSamples; i += 2) {
      const uint8_t low = ImaEncodeSample(state, frame[i]);
      const uint8_t high = ImaEncodeSample(state, frame[i + 1]);
      // Even samples go in the low nibble, matching the decoder's order.
      out.push_back(static_cast<char>(low | high << 4));
    }
  }
  return out;
}

std::string EncodeAdpcm2(const std::vector<int16_t>& samples, bool highFirst) {
  const std::vector<int16_t> padded = PaddedTo(samples, 4);
  // Starts at predictor 0 and index 0, the state Decoders holds after construction or Reset(-8).
  // State then runs across the whole stream with no headers.
  Adpcm2State state;
  std::string out;
  for (size_t b = 0; b < padded.size() / 4; ++b) {
    uint8_t byte = 0;
    for (int i = 0; i < 4; ++i) {
      const int shift = highFirst ? 6 - 2 * i : 2 * i;
      byte |= Adpcm2EncodeSample(state, padded[4 * b + i]) << shift;
    }
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

std::string EncodeC30(const std::vector<int16_t>& samples) {
  const std::vector<int16_t> padded = PaddedTo(samples, kC30FrameSamples);
  Adpcm2State state;
  std::string out;
  for (size_t f = 0; f * kC30FrameSamples < padded.size(); ++f) {
    // Only the index is stored per frame. The predictor runs on, as DecodeC30 assumes.
    out.push_back(static_cast<char>(state.index));
    for (int i = 0; i < kC30FrameSamples; i += 4) {
      uint8_t byte = 0;
      for (int j = 0; j < 4; ++j) {
        byte |= Adpcm2EncodeSample(state, padded[f * kC30FrameSamples + i + j]) << (6 - 2 * j);
      }
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

// "0x1A" parses as 26 and "26" as 26. Empty text, signs, trailing characters and values above
// 0xFFFFFFFF fail. "0x" alone is read as decimal, stops after "0" and is rejected.
std::optional<uint32_t> ParseKeyWord(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return value;
}

// A two-pole resonator at `frequency` Hz with bandwidth `bandwidth` Hz.
struct Resonator {
  double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
  void Tune(double frequency, double bandwidth) {
    // The pole radius shrinks with bandwidth. Example: 80 Hz gives r = exp(-0.0314) ≈ 0.969, a1 ≈
    // 2r·cos(2π·f/8000) and gain ≈ 0.031.
    const double r = std::exp(-kPi * bandwidth / 8000.0);
    a1 = 2 * r * std::cos(2 * kPi * frequency / 8000.0);
    a2 = -r * r;
    gain = 1 - r;
  }
  // The two-pole recursion y = gain·x + a1·y1 + a2·y2. The last two outputs are the resonator's
  // only memory.
  double Step(double x) {
    const double y = gain * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

const std::vector<std::string>& EncodableKinds() {
  static const std::vector<std::string> kinds = {".WAV", ".V64", ".729", ".V36", ".C10",
                                                 ".C11", ".C12", ".C20", ".C30"};
  return kinds;
}

// ".WAV" shares the ".V64" stream, because EncodeRecording adds its head later. An unknown kind
// throws std::invalid_argument.
std::string EncodePlainStream(const std::vector<int16_t>& samples, const std::string& kind) {
  if (kind == ".V64" || kind == ".WAV") return EncodeAlaw(samples);
  if (kind == ".729") return Encode729(samples);
  if (kind == ".C10") return EncodeC10(samples);
  if (kind == ".C11") return EncodeGsm(samples);
  if (kind == ".V36") return EncodeIma(samples);
  if (kind == ".C12") return EncodeAdpcm2(samples, true);
  if (kind == ".C20") return EncodeAdpcm2(samples, false);
  if (kind == ".C30") return EncodeC30(samples);
  throw std::invalid_argument("Unknown recording kind \"" + kind + "\"");
}

// Apply always XORs a whole block, so each piece is copied into a zeroed 8,000-byte buffer and
// only its own bytes are copied back. Example: 10,000 bytes in 8,000-byte blocks are processed as
// 8,000 bytes at 0 and 2,000 at 8,000.
void EncryptStream(std::string& stream, bool v36Blocks, const Key& key) {
  const Keystream keystream(key);
  const size_t blockBytes = v36Blocks ? kV36BlockBytes : kBlockBytes;
  uint8_t block[kBlockBytes];
  for (size_t at = 0; at < stream.size(); at += blockBytes) {
    const size_t length = std::min(blockBytes, stream.size() - at);
    std::fill(std::begin(block), std::end(block), 0);
    std::copy_n(stream.begin() + at, length, block);
    keystream.Apply(block, v36Blocks);
    std::copy_n(block, length, stream.begin() + at);
  }
}

std::string EncodeRecording(const std::vector<int16_t>& samples, const std::string& kind,
                            const Key& key) {
  std::string stream = EncodePlainStream(samples, kind);
  // Encryption happens before the head is prepended, so the head stays clear and blocks count from
  // byte 58. Only ".V36" uses 4,500-byte blocks.
  EncryptStream(stream, kind == ".V36", key);
  if (kind == ".WAV") return AlawWavHead(static_cast<uint32_t>(stream.size())) + stream;
  return stream;
}

// Requires exactly four comma-separated words. "1,2,3,4" parses. "1,2,3" fails at the third word
// for lack of a comma, "1,2,3,4,5" fails at the fourth because a comma follows it, and "1,,2,3"
// fails on the empty word.
std::optional<Key> ParseKey(const std::string& text) {
  Key key;
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = text.find(',', start);
    if ((i < 3) != (comma != std::string::npos)) return std::nullopt;
    // For the last word comma is npos, so substr takes the rest of the text.
    const auto word = ParseKeyWord(text.substr(start, comma - start));
    if (!word) return std::nullopt;
    key.word[i] = *word;
    start = comma + 1;
  }
  return key;
}

// Walks the RIFF chunks from byte 12, skipping unknown ones. The format must be PCM (1), mono,
// 8000 Hz and 16 bits, and must come before the first data chunk, whose samples are returned.
std::vector<int16_t> ReadPcmWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open " + path);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    throw std::runtime_error(path + " is not a WAV file");
  }
  bool formatSeen = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const size_t size = GetLe(bytes, at + 4, 4);
    const size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || body + 16 > bytes.size() || GetLe(bytes, body, 2) != 1 ||
          GetLe(bytes, body + 2, 2) != 1 || GetLe(bytes, body + 4, 4) != 8000 ||
          GetLe(bytes, body + 14, 2) != 16) {
        throw std::runtime_error(path + " is not 16-bit, 8000 Hz, mono PCM");
      }
      formatSeen = true;
    } else if (id == "data") {
      if (!formatSeen) throw std::runtime_error(path + " has its data before its format");
      // A data size larger than the file is clipped to the bytes present, and an odd trailing byte
      // is dropped by the halving.
      const size_t length = std::min(size, bytes.size() - body) / 2;
      std::vector<int16_t> samples(length);
      for (size_t i = 0; i < length; ++i) {
        samples[i] = static_cast<int16_t>(GetLe(bytes, body + 2 * i, 2));
      }
      return samples;
    }
    // RIFF pads odd-sized chunks with one byte. Example: a 5-byte chunk at 12 puts the next at 12
    // + 8 + 5 + 1 = 26.
    at = body + size + (size % 2);
  }
  throw std::runtime_error(path + " holds no sample data");
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes flush failures set the stream's error state too.
  out.close();
  if (!out) throw std::runtime_error("Cannot write " + path);
}

// A 44-byte canonical PCM header, so the RIFF size is 36 plus the data bytes.
void WritePcmWav(const std::string& path, const std::vector<int16_t>& samples) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string file = "RIFF";
  PutLe(file, 36 + dataBytes, 4);
  file += "WAVEfmt ";
  PutLe(file, 16, 4);
  PutLe(file, 1, 2);
  PutLe(file, 1, 2);
  PutLe(file, 8000, 4);
  PutLe(file, 16000, 4);
  PutLe(file, 2, 2);
  PutLe(file, 16, 2);
  file += "data";
  PutLe(file, dataBytes, 4);
  for (int16_t s : samples) PutLe(file, static_cast<uint16_t>(s), 2);
  WriteFileBytes(path, file);
}

// The same seed always yields the same samples. Each syllable lasts 1,200 to 3,199 samples: its
// first three quarters are voiced under a sine envelope and the rest is silent.
std::vector<int16_t> SpeechLikeSignal(size_t sampleCount, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> signal(sampleCount);
  Resonator formants[3];
  double phase = 0, pitch = 120;
  size_t syllableEnd = 0, syllableLength = 1, voicedLength = 1;
  for (size_t n = 0; n < sampleCount; ++n) {
    if (n >= syllableEnd) {  // a new syllable: its vowel, pitch and length
      syllableLength = 1200 + static_cast<size_t>(uniform(random) * 2000);
      voicedLength = syllableLength * 3 / 4;
      syllableEnd = n + syllableLength;
      // Pitch lies between 95 and 205 Hz. The three formants are drawn from 300-850, 900-2200 and
      // 2300-3000 Hz.
      pitch = 95 + uniform(random) * 110;
      formants[0].Tune(300 + uniform(random) * 550, 80);
      formants[1].Tune(900 + uniform(random) * 1300, 110);
      formants[2].Tune(2300 + uniform(random) * 700, 160);
    }
    const size_t position = n - (syllableEnd - syllableLength);
    const double envelope =
        position < voicedLength ? std::sin(kPi * static_cast<double>(position) / voicedLength) : 0;
    // Adds 5% vibrato with a 4,000-sample (2 Hz) period. At 120 Hz the phase grows 0.015 a sample,
    // giving a pulse about every 67 samples.
    phase += pitch * (1 + 0.05 * std::sin(2 * kPi * static_cast<double>(n) / 4000.0)) / 8000.0;
    double excitation = 0.02 * (uniform(random) - 0.5);
    if (phase >= 1) {
      phase -= 1;
      excitation += 1;
    }
    double y = excitation * envelope;
    // The formants run in series, each output scaled by 4.
    for (Resonator& formant : formants) y = formant.Step(y) * 4;
    signal[n] = y;
  }
  // The 1e-9 floor keeps the scale finite for an empty or silent signal. Otherwise the largest
  // peak maps to ±16000.
  double peak = 1e-9;
  for (double y : signal) peak = std::max(peak, std::abs(y));
  std::vector<int16_t> samples(sampleCount);
  const double scale = 16000.0 / peak;
  for (size_t n = 0; n < sampleCount; ++n) {
    samples[n] = static_cast<int16_t>(std::lround(signal[n] * scale));
  }
  return samples;
}

}  // namespace halvorn
