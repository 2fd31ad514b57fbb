// The stand-in library's own interface rules, called as the system calls it.
#include <gtest/gtest.h>

#include "CodecTestSupport.h"
#include "HalvornEncoder.h"

namespace {

class HalvornLibrary : public testing::Test {
 protected:
  // The key is handed over once, before any decode in the test.
  HalvornLibrary() : library(HALVORN_SO) { library.HandKey(codectest::kTestKey); }

  // Decodes with output buffers of the caller's sizes, pre-filled with a marker value.
  int32_t Decode(const std::string& input, int32_t length, int32_t mode) {
    // out2 and out4 are refilled with 7777 before every call, so the tests can see exactly which
    // samples a decode wrote. out1 and out3 keep their sizes and are never checked.
    out2.assign(64000, 7777);
    out4.assign(64000, 7777);
    return library.Codec().CELP_V64_PCM(input.data(), out1.data(), out2.data(), out3.data(),
                                        out4.data(), length, mode);
  }

  codectest::LoadedLibrary library;
  std::vector<int16_t> out1 = std::vector<int16_t>(32000), out2, out3 = std::vector<int16_t>(64000),
                       out4;
};

TEST_F(HalvornLibrary, DecryptsWhatTheEncoderEncryptedByBlockLength) {
  for (const bool v36 : {false, true}) {
    std::string plain(8000, '\0');
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 31 + 5);
    std::string block = plain;
    halvorn::EncryptStream(block, v36, codectest::kTestKey);
    // Only the first 4500 bytes form a .V36 block, so the rest is restored to plain text. It must
    // then come through DecryptBuffer unchanged.
    if (v36) block.replace(4500, 3500, plain, 4500, 3500);  // a .V36 block is 4,500 bytes
    EXPECT_NE(block.substr(0, 4500), plain.substr(0, 4500));
    // The first argument is the .V36 flag, matching the conversion's DecryptBuffer calls.
    library.Codec().ServiceCall("DecryptBuffer", v36 ? 1 : 0, 0, 0, 0, block.data(), 0, 0, 0);
    EXPECT_EQ(block, plain) << "v36 " << v36;
  }
}

TEST_F(HalvornLibrary, WritesEachModeToItsOutputBufferWithinItsSize) {
  const struct {
    int32_t mode;
    int32_t length;
    int32_t samples;
    bool fourth;
  } cases[] = {
      {103, 8000, 8000, false}, {103, 100000, 64000, false},  // bounded by the buffer
      {105, 4500, 8000, false}, {105, 44, 0, false},          // whole frames only
      {1, 8000, 64000, false},  {1, 9000, 64000, false},     {0, 24000, 24000, true},
      {0, 159, 0, true},        {8, 7986, 38720, false},     {8, 8000, 38720, false},
      {9, 8000, 32000, false},  {2, 8000, 32000, true},      {3, 8000, 30000, true},
      {3, 15, 0, true},         {4, 8000, 0, false},         {-7, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.length));
    const std::string input(static_cast<size_t>(c.length), '\x55');
    ASSERT_EQ(Decode(input, c.length, c.mode), c.samples);
    const auto& used = c.fourth ? out4 : out2;
    const auto& unused = c.fourth ? out2 : out4;
    // The buffer this mode does not use must stay untouched, and so must the used buffer past the
    // returned count.
    EXPECT_TRUE(std::all_of(unused.begin(), unused.end(), [](int16_t s) { return s == 7777; }));
    EXPECT_TRUE(
        std::all_of(used.begin() + c.samples, used.end(), [](int16_t s) { return s == 7777; }));
  }
}

TEST_F(HalvornLibrary, ConcealsRecordsNotMarkedAsVoice) {
  const auto speech = halvorn::SpeechLikeSignal(1600, 5);
  std::string records = halvorn::EncodePlainStream(speech, ".729");
  for (size_t at = 800; at < records.size(); at += 160) {
    // From byte 800 on, every 160th byte and the byte 64 after it carry the erased mark.
    records[at] = records[at + 64] = halvorn::kRecordErased;  // the last five were lost
  }
  ASSERT_EQ(Decode(records, 1600, 0), 1600);
  const std::vector<int16_t> decoded(out4.begin(), out4.begin() + 1600);
  // The erased half must still decode to something other than silence.
  EXPECT_TRUE(std::any_of(decoded.begin() + 800, decoded.end(), [](int16_t s) { return s != 0; }));
}

TEST_F(HalvornLibrary, ResetsStartTheDecodersAfresh) {
  const auto speech = halvorn::SpeechLikeSignal(8000, 9);
  const struct {
    const char* kind;
    int32_t mode;
    int32_t reset;
    bool fourth;
  } cases[] = {{".C10", 1, -2, false},
               {".729", 0, -2, true},
               {".C11", 8, -3, false},
               {".C12", 9, -8, false},
               {".C20", 2, -8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string stream = halvorn::EncodePlainStream(speech, c.kind);
    const auto length = static_cast<int32_t>(std::min<size_t>(stream.size(), 8000));
    // Each kind has its own reset code: -2 for .C10 and .729, -3 for .C11, and -8 for .C12 and
    // .C20.
    library.Codec().CELP_V64_PCM(nullptr, nullptr, nullptr, nullptr, nullptr, c.reset, 0);
    const int32_t count = Decode(stream, length, c.mode);
    const std::vector<int16_t> first((c.fourth ? out4 : out2).begin(),
                                     (c.fourth ? out4 : out2).begin() + count);
    Decode(stream, length, c.mode);
    const std::vector<int16_t> carriedOn((c.fourth ? out4 : out2).begin(),
                                         (c.fourth ? out4 : out2).begin() + count);
    library.Codec().CELP_V64_PCM(nullptr, nullptr, nullptr, nullptr, nullptr, c.reset, 0);
    Decode(stream, length, c.mode);
    const std::vector<int16_t> afresh((c.fourth ? out4 : out2).begin(),
                                      (c.fourth ? out4 : out2).begin() + count);
    // Decoding the same bytes again without a reset carries state over and changes the output.
    // After the reset, the output matches the first decode exactly.
    EXPECT_NE(carriedOn, first);
    EXPECT_EQ(afresh, first);
  }
}

}  // namespace
