#pragma once
// The stand-in library's cipher and codecs, shared by Halvorn.so and the recording encoder. The
// formats are described in Halvorn.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct bcg729DecoderChannelContextStruct_struct;
struct gsm_state;

namespace halvorn {

// Decoder modes.
constexpr int32_t kModeG729Records = 0;   // ".729"
constexpr int32_t kModeG729 = 1;          // ".C10"
constexpr int32_t kModeAdpcm2Low = 2;     // ".C20"
constexpr int32_t kModeAdpcm2Framed = 3;  // ".C30"
constexpr int32_t kModeGsm = 8;           // ".C11"
constexpr int32_t kModeAdpcm2High = 9;    // ".C12"
constexpr int32_t kModeAlaw = 103;        // ".V64"
constexpr int32_t kModeIma = 105;         // ".V36"

constexpr int kMaxSamples = 64000;  // what one output buffer of the caller holds
constexpr int kBlockBytes = 8000;
constexpr int kV36BlockBytes = 4500;

// Frame layouts.
constexpr int kG729FrameBytes = 10, kG729FrameSamples = 80;
constexpr int kRecordBytes = 160, kRecordSamples = 160;  // ".729": two G.729 frames
constexpr int kRecordFrameOffset[2] = {0, 64};           // marker byte, then the frame
constexpr uint8_t kRecordVoice = 20, kRecordErased = 30;
constexpr int kGsmFrameBytes = 33, kGsmFrameSamples = 160;
constexpr int kGsmBlockFrames = kBlockBytes / kGsmFrameBytes;  // 242 frames, 14 bytes padding
constexpr int kImaFrameBytes = 45, kImaFrameSamples = 80, kImaHeaderBytes = 5;
constexpr int kC30FrameBytes = 16, kC30FrameSamples = 60;
constexpr int kWavHeadBytes = 58;

struct Key {
  std::array<uint32_t, 4> word{};
};

// Keystreams for the two block lengths; a block is decrypted (or encrypted) by XOR with the
// keystream of its length, byte i with keystream byte i.
class Keystream {
 public:
  explicit Keystream(const Key& key = {});
  void Apply(uint8_t* block, bool v36Block) const;

 private:
  std::array<uint8_t, kBlockBytes> full_;
  std::array<uint8_t, kV36BlockBytes> v36_;
};

// G.711 A-law.
uint8_t LinearToAlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);

// IMA ADPCM, 4 bits a sample.
struct ImaState {
  int predictor = 0;
  int index = 0;
};
int16_t ImaDecodeNibble(ImaState& state, uint8_t code);
uint8_t ImaEncodeSample(ImaState& state, int16_t sample);

// Two-bit ADPCM on the IMA step table: bit 1 the sign, bit 0 the magnitude (half or one and a
// half steps); the step index moves down one or up two.
struct Adpcm2State {
  int predictor = 0;
  int index = 0;
};
int16_t Adpcm2DecodeCode(Adpcm2State& state, uint8_t code);
uint8_t Adpcm2EncodeSample(Adpcm2State& state, int16_t sample);
constexpr int kMaxStepIndex = 88;

// The decoder state of every mode; process-wide inside the library.
class Decoders {
 public:
  Decoders();
  ~Decoders();
  Decoders(const Decoders&) = delete;
  Decoders& operator=(const Decoders&) = delete;

  // -1 everything, -2 the G.729 decoders, -3 the GSM decoder, -8 the ADPCM decoders.
  void Reset(int32_t code);
  // Decodes `length` bytes in `mode` into out (room for kMaxSamples); returns the sample count,
  // 0 for an unknown mode. Input beyond what fits kMaxSamples is not decoded.
  int32_t Decode(const uint8_t* input, int32_t length, int32_t mode, int16_t* out);

 private:
  struct G729Deleter {
    void operator()(bcg729DecoderChannelContextStruct_struct* context) const;
  };
  struct GsmDeleter {
    void operator()(gsm_state* state) const;
  };
  using G729Decoder = std::unique_ptr<bcg729DecoderChannelContextStruct_struct, G729Deleter>;
  using GsmDecoder = std::unique_ptr<gsm_state, GsmDeleter>;

  void ResetG729();
  void ResetGsm();
  void ResetAdpcm();
  int32_t DecodeG729Frames(const uint8_t* input, int32_t length, int16_t* out);
  int32_t DecodeG729Records(const uint8_t* input, int32_t length, int16_t* out);
  int32_t DecodeGsm(const uint8_t* input, int32_t length, int16_t* out);
  int32_t DecodeIma(const uint8_t* input, int32_t length, int16_t* out);
  int32_t DecodeAdpcm2(const uint8_t* input, int32_t length, bool highFirst, Adpcm2State& state,
                       int16_t* out);
  int32_t DecodeC30(const uint8_t* input, int32_t length, int16_t* out);

  G729Decoder g729Frames_;
  G729Decoder g729Records_;
  GsmDecoder gsm_;
  ImaState ima_;
  Adpcm2State c12_, c20_, c30_;
};

}  // namespace halvorn
