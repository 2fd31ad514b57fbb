/*
 * Implements the library's block cipher and every decoder, plus the A-law and ADPCM encoders that
 * the recording encoder reuses. Keystream precomputes one keystream per block length from a Key,
 * and Apply XORs it over a caller's block, so the same call both encrypts and decrypts. Decoders
 * owns the per-mode state: two bcg729 channels, one GSM state and four ADPCM states, which the
 * constructor creates and Reset replaces. Decode dispatches on the mode to a decoder that caps its
 * work at kMaxSamples of output. Each ADPCM encoder runs the matching decode step on its own code,
 * so its state always equals the decoder's.
 */
#include "HalvornCodecs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <bcg729/decoder.h>
#include <gsm.h>
}

namespace halvorn {
namespace {

// The 64-bit mixing step that the cipher description in Halvorn.h calls SplitMix64; all
// multiplications wrap modulo 2^64.
uint64_t SplitMix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Each 8-byte keystream word comes from one SplitMix call. For N = 4500 the last word, i = 4496,
// supplies only four bytes because the inner loop stops at N.
template <size_t N>
void FillKeystream(std::array<uint8_t, N>& stream, const Key& key, uint64_t domain) {
  // Pairs the 32-bit key words into L = k1:k0 and H = k3:k2, as in the published formula.
  const uint64_t low = uint64_t{key.word[1]} << 32 | key.word[0];
  const uint64_t high = uint64_t{key.word[3]} << 32 | key.word[2];
  for (size_t i = 0; i < N; i += 8) {
    const uint64_t word = i / 8;
    // Domain 0 gives the odd multipliers 1, 3, 5 and so on. Domain 2^32 shifts them far enough
    // that the ".V36" keystream shares no word with the 8,000-byte one.
    const uint64_t z = SplitMix((low + 0x9E3779B97F4A7C15ull * (2 * word + domain + 1)) ^ high);
    for (size_t b = 0; b < 8 && i + b < N; ++b) stream[i + b] = static_cast<uint8_t>(z >> (8 * b));
  }
}

// IMA ADPCM step sizes indexed 0 to kMaxStepIndex (88), shared by the 4-bit and 2-bit codecs.
constexpr std::array<int, 89> kStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Index change for the magnitude bits (code & 7) of an IMA nibble. Small codes move down one and
// large codes move up as far as eight.
constexpr std::array<int, 8> kImaIndexStep = {-1, -1, -1, -1, 2, 4, 6, 8};

int16_t Clamp16(int value) {
  return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}
int ClampIndex(int index) {
  return std::clamp(index, 0, kMaxStepIndex);
}

// Whole frames that fit both the input and the caller's output buffer.
int32_t FramesToDecode(int32_t length, int frameBytes, int frameSamples) {
  return std::min(length / frameBytes, kMaxSamples / frameSamples);
}

}  // namespace

// Both keystreams are built once here, so Apply costs only the XOR.
Keystream::Keystream(const Key& key) {
  FillKeystream(full_, key, 0);
  FillKeystream(v36_, key, 1ull << 32);
}

// XORs the full 8,000 or 4,500 bytes whatever the data's real length, so the caller's buffer must
// be at least that long.
void Keystream::Apply(uint8_t* block, bool v36Block) const {
  const uint8_t* stream = v36Block ? v36_.data() : full_.data();
  const size_t length = v36Block ? v36_.size() : full_.size();
  for (size_t i = 0; i < length; ++i) block[i] ^= stream[i];
}

// Example: sample 0 → value 0, mask 0xD5, segment 0, code 0xD5. Sample -1 → value -1 (arithmetic
// shift), mask 0x55, value 0, code 0x55.
uint8_t LinearToAlaw(int16_t sample) {
  static constexpr int kSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int value = sample >> 3;
  int mask = 0xD5;
  if (value < 0) {
    mask = 0x55;
    value = -value - 1;
  }
  int segment = 0;
  while (segment < 8 && value > kSegmentEnd[segment]) ++segment;
  if (segment == 8) return static_cast<uint8_t>(0x7F ^ mask);
  // Segments 0 and 1 share a step size of 2 after the >> 3. Example: sample 2048 → value 256 →
  // segment 4, mantissa 0.
  const int mantissa = segment < 2 ? (value >> 1) & 0xF : (value >> segment) & 0xF;
  return static_cast<uint8_t>(((segment << 4) | mantissa) ^ mask);
}

// Example: 0xD5 ^ 0x55 = 0x80, so segment 0 and value 0 + 8, returned as +8 because bit 7 is set.
// 0x55 decodes to -8.
int16_t AlawToLinear(uint8_t code) {
  code ^= 0x55;
  int value = (code & 0xF) << 4;
  const int segment = (code & 0x70) >> 4;
  if (segment == 0) {
    value += 8;
  } else {
    // Example: segment 4, mantissa 0 → (0 + 0x108) << 3 = 2112. This is the midpoint returned for
    // encoded sample 2048.
    value += 0x108;
    value <<= segment - 1;
  }
  return static_cast<int16_t>((code & 0x80) ? value : -value);
}

// Example at index 0 (step 7) with code 7: diff = 0 + 7 + 3 + 1 = 11, the predictor rises by 11
// and the index moves to 8.
int16_t ImaDecodeNibble(ImaState& state, uint8_t code) {
  const int step = kStepTable[state.index];
  int diff = step >> 3;
  if (code & 4) diff += step;
  if (code & 2) diff += step >> 1;
  if (code & 1) diff += step >> 2;
  state.predictor = Clamp16(state.predictor + ((code & 8) ? -diff : diff));
  state.index = ClampIndex(state.index + kImaIndexStep[code & 7]);
  return static_cast<int16_t>(state.predictor);
}

// Greedily picks the sign and the three magnitude bits, then decodes its own code. The state
// therefore moves exactly as the decoder's will on the same nibble.
uint8_t ImaEncodeSample(ImaState& state, int16_t sample) {
  const int step = kStepTable[state.index];
  int diff = sample - state.predictor;
  uint8_t code = 0;
  if (diff < 0) {
    code = 8;
    diff = -diff;
  }
  if (diff >= step) {
    code |= 4;
    diff -= step;
  }
  if (diff >= step >> 1) {
    code |= 2;
    diff -= step >> 1;
  }
  if (diff >= step >> 2) code |= 1;
  ImaDecodeNibble(state, code);
  return code;
}

// Example at index 0 (step 7): code 1 adds 7 + 3 = 10 and moves the index to 2. Code 0 adds 3 and
// clamps the index at 0.
int16_t Adpcm2DecodeCode(Adpcm2State& state, uint8_t code) {
  const int step = kStepTable[state.index];
  const bool large = code & 1;
  const int diff = large ? step + (step >> 1) : step >> 1;
  state.predictor = Clamp16(state.predictor + ((code & 2) ? -diff : diff));
  state.index = ClampIndex(state.index + (large ? 2 : -1));
  return static_cast<int16_t>(state.predictor);
}

// Chooses the large magnitude when |diff| reaches one step, then decodes the code so this state
// stays identical to the decoder's.
uint8_t Adpcm2EncodeSample(Adpcm2State& state, int16_t sample) {
  const int diff = sample - state.predictor;
  const uint8_t code = static_cast<uint8_t>((diff < 0 ? 2 : 0) |
                                            (std::abs(diff) >= kStepTable[state.index] ? 1 : 0));
  Adpcm2DecodeCode(state, code);
  return code;
}

void Decoders::G729Deleter::operator()(bcg729DecoderChannelContextStruct* context) const {
  closeBcg729DecoderChannel(context);
}

void Decoders::GsmDeleter::operator()(gsm_state* state) const {
  gsm_destroy(state);
}

// Reset(-1) creates both G.729 channels and the GSM state. The Decode methods rely on these
// pointers being present from construction.
Decoders::Decoders() {
  Reset(-1);
}

Decoders::~Decoders() = default;

// Codes other than -1, -2, -3 and -8 leave all state unchanged.
void Decoders::Reset(int32_t code) {
  if (code == -1 || code == -2) ResetG729();
  if (code == -1 || code == -3) ResetGsm();
  if (code == -1 || code == -8) ResetAdpcm();
}

// Separate channels keep ".C10" and ".729" streams from sharing predictor history. reset()
// releases the old channel through G729Deleter.
void Decoders::ResetG729() {
  g729Frames_.reset(initBcg729DecoderChannel());
  g729Records_.reset(initBcg729DecoderChannel());
}

void Decoders::ResetGsm() {
  gsm_.reset(gsm_create());
}

// Zeroes the predictor and step index of all four ADPCM states. Only the ".C12", ".C20" and ".C30"
// decoders carry them into later calls.
void Decoders::ResetAdpcm() {
  ima_ = {};
  c12_ = c20_ = c30_ = {};
}

int32_t Decoders::Decode(const uint8_t* input, int32_t length, int32_t mode, int16_t* out) {
  switch (mode) {
    case kModeAlaw: {
      // A function-local static, so the 256-entry table is built once, on the first A-law call.
      static const std::array<int16_t, 256> table = [] {
        std::array<int16_t, 256> values{};
        for (int code = 0; code < 256; ++code)
          values[code] = AlawToLinear(static_cast<uint8_t>(code));
        return values;
      }();
      // One byte gives one sample, so input past 64,000 bytes is left undecoded.
      const int32_t count = std::min(length, kMaxSamples);
      for (int32_t i = 0; i < count; ++i) out[i] = table[input[i]];
      return count;
    }
    case kModeIma:
      return DecodeIma(input, length, out);
    case kModeG729:
      return DecodeG729Frames(input, length, out);
    case kModeG729Records:
      return DecodeG729Records(input, length, out);
    case kModeGsm:
      return DecodeGsm(input, length, out);
    case kModeAdpcm2High:
      return DecodeAdpcm2(input, length, true, c12_, out);
    case kModeAdpcm2Low:
      return DecodeAdpcm2(input, length, false, c20_, out);
    case kModeAdpcm2Framed:
      return DecodeC30(input, length, out);
    default:
      return 0;
  }
}

int32_t Decoders::DecodeG729Frames(const uint8_t* input, int32_t length, int16_t* out) {
  const int32_t frames = FramesToDecode(length, kG729FrameBytes, kG729FrameSamples);
  for (int32_t f = 0; f < frames; ++f) {
    bcg729Decoder(g729Frames_.get(), input + f * kG729FrameBytes, kG729FrameBytes, 0, 0, 0,
                  out + f * kG729FrameSamples);
  }
  return frames * kG729FrameSamples;
}

int32_t Decoders::DecodeG729Records(const uint8_t* input, int32_t length, int16_t* out) {
  const int32_t records = FramesToDecode(length, kRecordBytes, kRecordSamples);
  for (int32_t r = 0; r < records; ++r) {
    for (int half = 0; half < 2; ++half) {
      const uint8_t* frame = input + r * kRecordBytes + kRecordFrameOffset[half];
      // Only marker 20 counts as voice. Any other marker sets bcg729's erasure flag, and the frame
      // is concealed from the channel's history.
      const uint8_t erased = frame[0] == kRecordVoice ? 0 : 1;
      bcg729Decoder(g729Records_.get(), frame + 1, kG729FrameBytes, erased, 0, 0,
                    out + r * kRecordSamples + half * kG729FrameSamples);
    }
  }
  return records * kRecordSamples;
}

int32_t Decoders::DecodeGsm(const uint8_t* input, int32_t length, int16_t* out) {
  const int32_t frames = FramesToDecode(length, kGsmFrameBytes, kGsmFrameSamples);
  // The input is const, so each frame is copied into this local buffer before being handed to
  // gsm_decode.
  gsm_byte frame[kGsmFrameBytes];
  for (int32_t f = 0; f < frames; ++f) {
    std::memcpy(frame, input + f * kGsmFrameBytes, kGsmFrameBytes);
    int16_t* samples = out + f * kGsmFrameSamples;
    // A frame without the GSM signature nibble is played as silence.
    if (gsm_decode(gsm_.get(), frame, samples) != 0) std::fill_n(samples, kGsmFrameSamples, 0);
  }
  return frames * kGsmFrameSamples;
}

int32_t Decoders::DecodeIma(const uint8_t* input, int32_t length, int16_t* out) {
  const int32_t frames = FramesToDecode(length, kImaFrameBytes, kImaFrameSamples);
  for (int32_t f = 0; f < frames; ++f) {
    const uint8_t* frame = input + f * kImaFrameBytes;
    // The header replaces the predictor and index, so each frame decodes independently of earlier
    // frames. The int16_t cast sign-extends, so bytes 0x00 0x80 give -32768.
    ima_.predictor = static_cast<int16_t>(frame[0] | frame[1] << 8);
    // Index bytes above 88 are clamped to 88. Bytes 3 and 4 are never read.
    ima_.index = ClampIndex(frame[2]);
    int16_t* samples = out + f * kImaFrameSamples;
    for (int i = 0; i < kImaFrameSamples; ++i) {
      const uint8_t byte = frame[kImaHeaderBytes + i / 2];
      // Even samples take the low nibble: byte 0x3A yields code 0xA, then 0x3.
      samples[i] = ImaDecodeNibble(ima_, (i % 2 == 0) ? byte & 0xF : byte >> 4);
    }
  }
  return frames * kImaFrameSamples;
}

int32_t Decoders::DecodeAdpcm2(const uint8_t* input, int32_t length, bool highFirst,
                               Adpcm2State& state, int16_t* out) {
  // Four samples a byte, so at most 16,000 bytes fit the 64,000-sample output. c12_ and c20_
  // persist, so consecutive calls continue one stream until Reset(-8).
  const int32_t bytes = std::min(length, kMaxSamples / 4);
  for (int32_t b = 0; b < bytes; ++b) {
    for (int i = 0; i < 4; ++i) {
      const int shift = highFirst ? 6 - 2 * i : 2 * i;
      out[4 * b + i] = Adpcm2DecodeCode(state, (input[b] >> shift) & 3);
    }
  }
  return bytes * 4;
}

int32_t Decoders::DecodeC30(const uint8_t* input, int32_t length, int16_t* out) {
  const int32_t frames = FramesToDecode(length, kC30FrameBytes, kC30FrameSamples);
  for (int32_t f = 0; f < frames; ++f) {
    const uint8_t* frame = input + f * kC30FrameBytes;
    // Only the index comes from the frame. The predictor carries on from the previous frame and
    // previous calls.
    c30_.index = ClampIndex(frame[0]);
    for (int i = 0; i < kC30FrameSamples; ++i) {
      // The first of four samples sits in bits 7-6. A frame's 60 samples fill 15 bytes after the
      // index byte.
      const int shift = 6 - 2 * (i % 4);
      out[f * kC30FrameSamples + i] = Adpcm2DecodeCode(c30_, (frame[1 + i / 4] >> shift) & 3);
    }
  }
  return frames * kC30FrameSamples;
}

}  // namespace halvorn
