/*
 * Checks the helpers the conversion relies on for WAV output and recording names. They cover the
 * 44-byte header written for a sample count and how its sizes saturate, how a path's extension is
 * found and mapped to a kind with its block size, mode and output buffer, and how many samples a
 * kind's byte count gives in 64-bit arithmetic. A last check confirms that measuring a file leaves
 * its read position where it was.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "CodecTestSupport.h"
#include "HalvornEncoder.h"
#include "recordings/WavFile.h"

namespace {

using namespace recordings;

// Reads a little-endian 32-bit field, the same way ReadWav does.
uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return v;
}

TEST(MakeWavHeader, WritesThePcmHeaderForTheSampleCount) {
  const std::string header = MakeWavHeader(8000);
  const std::string expected(
      "RIFF\xA4\x3E\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
      "\x40\x1F\x00\x00\x80\x3E\x00\x00\x02\x00\x10\x00"
      "data\x80\x3E\x00\x00",
      44);
  EXPECT_EQ(header, expected);
}

TEST(MakeWavHeader, SizesForEmptyAndOversizedCounts) {
  const struct {
    uint64_t samples;
    uint32_t riff, data;
  } cases[] = {
      {0, 36, 0},
      {kMaxWavSamples, 0xFFFFFFFFu - 1, 0xFFFFFFFFu - 37},
      {uint64_t{1} << 40, 0xFFFFFFFFu - 1, 0xFFFFFFFFu - 37},  // a .C10 source of terabytes
  };
  for (const auto& c : cases) {
    const std::string header = MakeWavHeader(c.samples);
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(Le32(header, 4), c.riff) << c.samples;
    EXPECT_EQ(Le32(header, 40), c.data) << c.samples;
  }
}

TEST(RecordingExtension, TakesTheUpperCasedTextAfterTheLastDotOfTheName) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {
      {"D:\\rec\\2015\\call.v64", ".V64"},
      {"calls/7/call.C11", ".C11"},
      {"rec\\a.b\\call", ""},  // the dot belongs to a folder
      {"rec/a.b/call", ""},
      {"C:call.wav", ".WAV"},
      {"C:.x\\name", ""},
      {"noextension", ""},
      {"archive.tar.729", ".729"},
      {"trailing.", "."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RecordingExtension(c.path), c.extension) << c.path;
}

TEST(EstimateSamples, FollowsEachKindsByteRateIn64Bits) {
  const struct {
    const char* kind;
    uint64_t bytes, samples;
  } cases[] = {
      {".V64", 16000, 16000},
      {".WAV", 58, 58},
      {".729", 8000, 8000},
      {".V36", 9001, 16001},  // 9001 * 80 / 45, truncated
      {".C10", 1000, 8000},
      {".C11", 8000, 38787},
      {".C12", 1000, 4000},
      {".C20", 1000, 4000},
      {".C30", 1000, 3750},
      {".XYZ", 1234, 1234},
      {"", 77, 77},
      {".C10", 600'000'000, 4'800'000'000},  // past 32 bits
      {".C11", 1ull << 40, (1ull << 40) * 160 / 33},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EstimateSamples(KindOfExtension(c.kind), c.bytes), c.samples) << c.kind;
  }
}

TEST(KindOfExtension, NamesBlocksModesAndOutputs) {
  EXPECT_EQ(KindOfExtension(".V36").blockBytes, 4500);
  EXPECT_TRUE(KindOfExtension(".V36").v36Blocks);
  EXPECT_EQ(KindOfExtension(".C11").fullBlockLength, 7986);
  EXPECT_EQ(KindOfExtension(".C20").output, DecoderOutput::Fourth);
  EXPECT_EQ(KindOfExtension(".C12").output, DecoderOutput::Second);
  EXPECT_TRUE(KindOfExtension(".729").gathered);
  EXPECT_EQ(KindOfExtension(".WAV").skipBytes, 58);
  // The lookup is case-sensitive, so lower-case ".v64" falls through to no decoder output.
  EXPECT_EQ(KindOfExtension(".v64").output, DecoderOutput::None);  // kinds are upper case
  EXPECT_EQ(KindOfExtension(".KVX").output, DecoderOutput::None);
}

TEST(GetStreamSize, LeavesTheReadPositionAlone) {
  codectest::TempFolder folder;
  const std::string path = folder.Path() + "f.bin";
  halvorn::WriteFileBytes(path, std::string(12345, 'x'));
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The read position is moved to 100 first, so the test can show that GetStreamSize puts it back.
  ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);
  EXPECT_EQ(GetStreamSize(fd), 12345u);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 100);
  close(fd);
  // An invalid descriptor throws instead of returning a size.
  EXPECT_THROW(GetStreamSize(-1), std::runtime_error);
}

}  // namespace
