// The calls a conversion makes into the codec library, observed through the recording stand-in.
#include <gtest/gtest.h>

#include <numeric>

#include "CodecTestSupport.h"
#include "HalvornEncoder.h"

namespace {

using codectest::Convert;
using codectest::ReadWav;

// Builds a zero-filled source with marker bytes at headBytes and headBytes + 64, each set only if
// it lies within size. The cases below show which marker pairs turn a .V64 or .WAV source into
// mode-0 decoding.
std::string Signature(size_t size, char at0, char at64, size_t headBytes = 0) {
  std::string bytes(size, '\0');
  if (size > headBytes) bytes[headBytes] = at0;
  if (size > headBytes + 64) bytes[headBytes + 64] = at64;
  return bytes;
}

// Builds the line the spy logs for a DecryptBuffer call, where the first argument is the .V36 flag
// and the second is the last-block flag.
std::string Decrypt(int v36, int last) {
  return "DecryptBuffer " + std::to_string(v36) + " " + std::to_string(last) + " 0 0 0 0 0";
}

std::string Decode(int mode, int length) {
  return "Decode " + std::to_string(mode) + " " + std::to_string(length);
}

// Text after the final newline is dropped. Every spy log entry ends in a newline, so nothing is
// lost, and an empty log gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class ConversionCalls : public testing::Test {
 protected:
  // The spy's log lives inside the loaded library rather than the fixture, so it is emptied before
  // each test.
  ConversionCalls() : spy(SPY_SO) { reinterpret_cast<void (*)()>(spy.Symbol("SpyClear"))(); }

  // Converts a source of `name` and `content`; returns the library calls after the resets.
  std::vector<std::string> ConvertSource(const std::string& name, const std::string& content) {
    halvorn::WriteFileBytes(folder.Path() + name, content);
    Convert(&spy.Codec(), folder.Path() + name, Target(), &log);
    std::vector<std::string> calls =
        Lines(reinterpret_cast<const char* (*)()>(spy.Symbol("SpyLog"))());
    // Every conversion must start with these three resets in this order. They are checked and
    // removed so each case lists only its block calls.
    const std::vector<std::string> resets = {"Reset -2", "Reset -3", "Reset -8"};
    EXPECT_TRUE(calls.size() >= 3 && std::equal(resets.begin(), resets.end(), calls.begin()))
        << "the decoder is reset first";
    // min keeps the erase inside the vector when fewer than three calls were made.
    calls.erase(calls.begin(), calls.begin() + std::min<size_t>(3, calls.size()));
    return calls;
  }

  void SetDecodeResult(int32_t count) {
    // The spy returns this count from every decode, and -1 makes it return the length it was
    // given.
    reinterpret_cast<void (*)(int32_t)>(spy.Symbol("SpySetDecodeResult"))(count);
  }

  std::string Target() const { return folder.Path() + "out.wav"; }

  codectest::TempFolder folder;
  codectest::LoadedLibrary spy;
  std::vector<std::string> log;
};

TEST_F(ConversionCalls, BlocksFlagsLengthsAndModesByKind) {
  const auto repeat = [](std::initializer_list<std::string> head, int times,
                         std::initializer_list<std::string> tail = {}) {
    std::vector<std::string> v;
    for (int i = 0; i < times; ++i) v.insert(v.end(), head);
    v.insert(v.end(), tail);
    return v;
  };
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> calls;
    int samplesFrom;  // 2 or 4: which output buffer the samples came from
  } cases[] = {
      {"empty.V64", "", {}, 0},
      {"head.WAV", std::string(58, 'h'), {}, 0},
      {"short.WAV", std::string(30, 'h'), {}, 0},
      {"call.XYZ", std::string(20000, 'x'), {Decrypt(0, 0), Decrypt(0, 0), Decrypt(0, 1)}, 0},
      {"noextension", std::string(100, 'x'), {Decrypt(0, 1)}, 0},
      {"v64.folder\\call", std::string(100, 'x'), {Decrypt(0, 1)}, 0},
      {"exact.V64", std::string(16000, 'x'), repeat({Decrypt(0, 0), Decode(103, 8000)}, 2), 2},
      {"exact.729", std::string(16000, 'x'), repeat({Decrypt(0, 0)}, 2, {Decode(0, 16000)}), 4},
      {"long.729", std::string(56100, 'x'),
       repeat({Decrypt(0, 0), Decrypt(0, 0), Decrypt(0, 0), Decode(0, 24000)}, 2,
              {Decrypt(0, 0), Decrypt(0, 1), Decode(0, 8100)}),
       4},
      {"sig20.V64", Signature(20000, 20, 20),
       repeat({Decrypt(0, 0)}, 2, {Decrypt(0, 1), Decode(0, 20000)}), 4},
      {"sig30.V64", Signature(20000, 30, 30),
       repeat({Decrypt(0, 0)}, 2, {Decrypt(0, 1), Decode(0, 20000)}), 4},
      {"mixed.V64", Signature(20000, 20, 30),
       repeat({Decrypt(0, 0), Decode(103, 8000)}, 2, {Decrypt(0, 1), Decode(103, 4000)}), 2},
      {"sig.WAV", std::string(58, 'h') + Signature(16000, 20, 20),
       repeat({Decrypt(0, 0)}, 2, {Decode(0, 16000)}), 4},
      {"sigInHead.WAV", Signature(8058, 20, 20), {Decrypt(0, 0), Decode(103, 8000)}, 2},
      {"tinySig.V64", Signature(100, 20, 20), {Decrypt(0, 1), Decode(0, 100)}, 4},
      {"tinyNoSig.V64", Signature(50, 20, 20), {Decrypt(0, 1), Decode(103, 50)}, 2},
      {"noise.V64",
       std::string(1, 20) + std::string(63, '\0') + std::string(1, 20) + std::string(31, '\0') +
           std::string(1, 1) + std::string(100, '\0'),
       {Decrypt(0, 1), Decode(103, 197)},
       2},  // byte 96 breaks the zeros
      {"sig.729", Signature(100, 20, 20), {Decrypt(0, 1), Decode(0, 100)}, 4},
      {"gsm.C11", std::string(16100, 'x'),
       repeat({Decrypt(0, 0), Decode(8, 7986)}, 2, {Decrypt(0, 1), Decode(8, 100)}), 2},
      {"v36.V36", std::string(9001, 'x'),
       repeat({Decrypt(1, 0), Decode(105, 4500)}, 2, {Decrypt(1, 1), Decode(105, 1)}), 2},
      {"c.C10", std::string(1000, 'x'), {Decrypt(0, 1), Decode(1, 1000)}, 2},
      {"c.c12", std::string(1000, 'x'), {Decrypt(0, 1), Decode(9, 1000)}, 2},
      {"c.C20", std::string(1000, 'x'), {Decrypt(0, 1), Decode(2, 1000)}, 4},
      {"c.C30", std::string(1000, 'x'), {Decrypt(0, 1), Decode(3, 1000)}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reinterpret_cast<void (*)()>(spy.Symbol("SpyClear"))();
    EXPECT_EQ(ConvertSource(c.name, c.content), c.calls);
    const auto wav = ReadWav(Target());
    // The spy returns the length it was given as the sample count.
    size_t expected = 0;
    for (const auto& call : c.calls) {
      // The sample count is the sum of the lengths in the expected Decode lines. For long.729 that
      // is 24000 + 24000 + 8100 = 56100.
      if (call.rfind("Decode ", 0) == 0) expected += std::stoul(call.substr(call.rfind(' ')));
    }
    ASSERT_EQ(wav.samples.size(), expected);
    EXPECT_EQ(wav.dataSize, 2 * expected);
    EXPECT_EQ(wav.riffSize, 2 * expected + 36);
    // Every sample must come from the one output buffer the kind's mode writes to.
    EXPECT_TRUE(std::all_of(wav.samples.begin(), wav.samples.end(),
                            [&](int16_t s) { return s == c.samplesFrom; }));
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(ConversionCalls, DecodedCountIsBoundedToTheOutputBuffer) {
  const struct {
    int32_t returned;
    size_t samples;
  } cases[] = {{-5, 0}, {0, 0}, {123, 246}, {64000, 128000}, {70000, 128000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.returned);
    SetDecodeResult(c.returned);
    ConvertSource("call.C10", std::string(16000, 'x'));
    const auto wav = ReadWav(Target());
    EXPECT_EQ(wav.samples.size(), c.samples);
    EXPECT_EQ(wav.dataSize, 2 * c.samples);  // the header follows what was written
  }
}

TEST_F(ConversionCalls, NothingIsLeftWhenTheLibraryIsNotAvailable) {
  halvorn::WriteFileBytes(folder.Path() + "call.V64", std::string(100, 'x'));
  halvorn::WriteFileBytes(Target(), "stale");
  // With no library, one log line is written, the stale target is removed, the source stays
  // untouched, and the spy sees no call.
  Convert(nullptr, folder.Path() + "call.V64", Target(), &log);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("codec library is not available"), std::string::npos);
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"call.V64"});
  EXPECT_STREQ(reinterpret_cast<const char* (*)()>(spy.Symbol("SpyLog"))(), "");
}

TEST_F(ConversionCalls, AMissingSourceLeavesNoTargetAndNoLogLine) {
  halvorn::WriteFileBytes(Target(), "stale");
  // Neither a missing file nor a folder given as the source leaves a target behind, writes a log
  // line or reaches the library.
  for (const std::string& source : {folder.Path() + "missing.V64", folder.Path()}) {
    Convert(&spy.Codec(), source, Target(), &log);
    EXPECT_TRUE(folder.Files().empty()) << source;
  }
  EXPECT_TRUE(log.empty());
  EXPECT_STREQ(reinterpret_cast<const char* (*)()>(spy.Symbol("SpyLog"))(), "");
}

TEST_F(ConversionCalls, ATargetThatCannotBeCreatedIsIgnored) {
  halvorn::WriteFileBytes(folder.Path() + "call.V64", std::string(100, 'x'));
  // A target in a folder that does not exist produces no log line and no file anywhere in the test
  // folder.
  Convert(&spy.Codec(), folder.Path() + "call.V64", folder.Path() + "no/such/folder/out.wav", &log);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"call.V64"});
}

}  // namespace
