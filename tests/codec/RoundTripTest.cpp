// Recordings of every kind written by the encoder and converted through Halvorn.so.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>

#include "CodecTestSupport.h"
#include "HalvornEncoder.h"
#include "TestProgramFolder.h"
#include "app/SessionData.h"

namespace {

using codectest::Convert;
using codectest::EnvelopeCorrelation;
using codectest::ReadWav;
using codectest::SnrDb;

// SnrDb tries every codec delay from 0 to this many samples.
constexpr int kMaxCodecDelay = 200;  // samples

const std::vector<int16_t>& Speech() {
  // Built once, so every test compares against the same 80011 samples.
  static const std::vector<int16_t> samples = halvorn::SpeechLikeSignal(80011, 7);
  return samples;
}

class RoundTrip : public testing::Test {
 protected:
  // The key must be handed over before any conversion, or the recordings encrypted with kTestKey
  // would not decrypt.
  RoundTrip() : library(HALVORN_SO) { library.HandKey(codectest::kTestKey); }

  std::string Encode(const std::string& kind, const halvorn::Key& key = codectest::kTestKey,
                     const std::vector<int16_t>& samples = Speech(),
                     const std::string& name = "call") {
    // The extension chosen here is what tells the conversion which kind of recording this is.
    const std::string path = folder.Path() + name + kind;
    halvorn::WriteFileBytes(path, halvorn::EncodeRecording(samples, kind, key));
    return path;
  }

  std::string ConvertKind(const std::string& kind, const halvorn::Key& key = codectest::kTestKey) {
    // Each kind gets its own target, so conversions within one test do not overwrite each other.
    const std::string target = folder.Path() + "out" + kind + ".wav";
    Convert(&library.Codec(), Encode(kind, key), target, &log);
    return target;
  }

  codectest::TempFolder folder;
  codectest::LoadedLibrary library;
  std::vector<std::string> log;
};

TEST_F(RoundTrip, EveryKindDecodesToTheSourceWithinItsCodec) {
  struct Expected {
    size_t samples;  // after padding to whole frames
    double snrDb;    // the codec's fidelity on this audio, with some margin
    double envelope;
  };
  const std::map<std::string, Expected> expected = {
      {".WAV", {80011, 30, 0.95}},  {".V64", {80011, 30, 0.95}},  {".729", {80160, 4, 0.9}},
      {".C10", {80080, 4, 0.9}},    {".C11", {80160, 7, 0.6}},    {".V36", {80080, 9, 0.95}},
      {".C12", {80012, 4.5, 0.95}}, {".C20", {80012, 4.5, 0.95}}, {".C30", {80040, 4.5, 0.95}},
  };
  for (const std::string& kind : halvorn::EncodableKinds()) {
    SCOPED_TRACE(kind);
    const auto wav = ReadWav(ConvertKind(kind));
    EXPECT_EQ(wav.samples.size(), expected.at(kind).samples);
    // The header's sizes must match the samples actually written, with riff = 2n + 36.
    EXPECT_EQ(wav.dataSize, 2 * wav.samples.size());
    EXPECT_EQ(wav.riffSize, 2 * wav.samples.size() + 36);
    EXPECT_GE(SnrDb(Speech(), wav.samples, kMaxCodecDelay), expected.at(kind).snrDb);
    EXPECT_GE(EnvelopeCorrelation(Speech(), wav.samples), expected.at(kind).envelope);
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(RoundTrip, ConvertingAgainGivesTheSameFile) {
  // The decoders start afresh for every conversion.
  for (const std::string& kind : halvorn::EncodableKinds()) {
    const std::string first = testsupport::ReadFile(ConvertKind(kind));
    // The source is encoded afresh for the second conversion, so equal WAV bytes show that no
    // decoder state survives from the first run.
    EXPECT_EQ(testsupport::ReadFile(ConvertKind(kind)), first) << kind;
  }
}

TEST_F(RoundTrip, G729RecordsStoredAsV64OrWavAreRecognised) {
  const std::string records = halvorn::EncodeRecording(Speech(), ".729", codectest::kTestKey);
  halvorn::WriteFileBytes(folder.Path() + "records.V64", records);
  // The same records are saved as .V64 and, behind a 58-byte head, as .WAV. Both must convert byte
  // for byte like the .729 file, which is converted first to give the expected output.
  halvorn::WriteFileBytes(folder.Path() + "records.WAV", std::string(58, 'h') + records);
  const std::string expected = testsupport::ReadFile(ConvertKind(".729"));
  for (const std::string name : {"records.V64", "records.WAV"}) {
    Convert(&library.Codec(), folder.Path() + name, folder.Path() + "out.wav", &log);
    EXPECT_EQ(testsupport::ReadFile(folder.Path() + "out.wav"), expected) << name;
  }
}

TEST_F(RoundTrip, AWrongKeyGivesNoiseWithoutFailing) {
  // Only the last word differs from kTestKey.
  const halvorn::Key wrong{{0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543211u}};
  for (const std::string& kind : halvorn::EncodableKinds()) {
    SCOPED_TRACE(kind);
    const auto wav = ReadWav(ConvertKind(kind, wrong));
    EXPECT_EQ(wav.dataSize, 2 * wav.samples.size());
    // Decoding with the wrong key must not resemble the speech, yet the header stays consistent
    // and no log line is written.
    EXPECT_LT(SnrDb(Speech(), wav.samples, kMaxCodecDelay), 1);
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(RoundTrip, TwoConversionsAtOnceBothComplete) {
  const auto other = halvorn::SpeechLikeSignal(64000, 11);
  struct Job {
    std::string source, target, alone;
  };
  std::vector<Job> jobs;
  for (const std::string kind : {".C11", ".729", ".V36"}) {
    // Each pair uses the same kind with different audio, so any decoder state shared between
    // threads would show up as a difference.
    jobs.push_back({Encode(kind), folder.Path() + "a" + kind + ".wav", ""});
    jobs.push_back({Encode(kind, codectest::kTestKey, other, "other"),
                    folder.Path() + "b" + kind + ".wav", ""});
  }
  for (Job& job : jobs) {
    Convert(&library.Codec(), job.source, job.target);
    // Each job's output when converted alone becomes its reference. The target is then removed, so
    // the concurrent run must write it again.
    job.alone = testsupport::ReadFile(job.target);
    std::remove(job.target.c_str());
  }
  for (size_t i = 0; i < jobs.size(); i += 2) {
    // i is captured by reference but is not changed until join returns.
    std::thread second([&] { Convert(&library.Codec(), jobs[i + 1].source, jobs[i + 1].target); });
    Convert(&library.Codec(), jobs[i].source, jobs[i].target);
    second.join();
  }
  for (const Job& job : jobs) EXPECT_EQ(testsupport::ReadFile(job.target), job.alone) << job.target;
}

TEST_F(RoundTrip, AFailedWriteLeavesNoTarget) {
  const std::string source = Encode(".V64");
  const std::string target = folder.Path() + "out.wav";
  // With SIGXFSZ ignored, going over the file size limit makes the write fail with an error
  // instead of ending the process.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // 160066 is 44 header bytes plus 2 * 80011 sample bytes.
  const rlimit limit{20000, previous.rlim_max};  // the WAV needs 160,066 bytes
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  Convert(&library.Codec(), source, target, &log);
  // The limit and the handler are restored before the asserts, since a failing ASSERT returns at
  // once.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Cannot write " + target, 0), 0u) << log[0];
  // The failed write leaves no partial target, only the source.
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"call.V64"});
}

TEST(EncoderTool, WritesWhatTheEncoderLibraryWrites) {
  codectest::TempFolder folder;
  const auto samples = halvorn::SpeechLikeSignal(9000, 3);
  halvorn::WritePcmWav(folder.Path() + "in.wav", samples);
  const std::string command = std::string(ENCODE_TOOL) + " --key 0x01234567,0x89ABCDEF," +
                              "4275878552,0x76543210 .c11 " + folder.Path() + "in.wav " +
                              folder.Path() + "out.C11";
  // The tool's output must equal the library's encoding with kTestKey.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(folder.Path() + "out.C11"),
            halvorn::EncodeRecording(samples, ".C11", codectest::kTestKey));

  const std::string badKey = std::string(ENCODE_TOOL) + " --key 1,2,3 .V64 " + folder.Path() +
                             "in.wav " + folder.Path() + "x.V64 2>/dev/null";
  // A key of three words ends with exit status 2, and an unusable WAV ends with 1. Their messages
  // go to /dev/null.
  EXPECT_EQ(WEXITSTATUS(std::system(badKey.c_str())), 2);
  halvorn::WriteFileBytes(folder.Path() + "stereo.wav", "RIFF\x24\x00\x00\x00WAVE");
  const std::string badWav = std::string(ENCODE_TOOL) + " --key 1,2,3,4 .V64 " + folder.Path() +
                             "stereo.wav " + folder.Path() + "x.V64 2>/dev/null";
  EXPECT_EQ(WEXITSTATUS(std::system(badWav.c_str())), 1);
}

// The data module converts with the library from its program folder and the key of its settings.
TEST(DataModuleConversion, ConvertsAStoredRecordingIntoTheCache) {
  testsupport::TestProgramFolder folder("codec");
  // The data module loads the library from its program folder, so a copy is put there.
  ASSERT_EQ(std::system(("cp " + std::string(HALVORN_SO) + " " + folder.Path()).c_str()), 0);
  std::system(("mkdir -p " + folder.Path() + "VR/files/2015").c_str());
  halvorn::WriteFileBytes(folder.Path() + "VR/files/2015/call.C11",
                          halvorn::EncodeRecording(Speech(), ".C11", codectest::kTestKey));
  TFeaturesDM dm;
  ASSERT_TRUE(dm.CodecAvailable());
  const std::string target = folder.Path() + "Files/Recording1.wav";
  // The backslash-separated name under StoragePath must still reach the file written beneath
  // VR/files/2015.
  dm.ConvertRecording(dm.StoragePath + "2015\\call.C11", target);
  const auto wav = ReadWav(target);
  // This is the same .C11 count and fidelity floor as in the round-trip table.
  EXPECT_EQ(wav.samples.size(), 80160u);
  EXPECT_GE(SnrDb(Speech(), wav.samples), 7);
}

TEST(DataModuleConversion, WithoutAUsableKeyLogsOneLineAndLeavesNoTarget) {
  testsupport::TestProgramFolder folder("codec");
  // A key of three words makes the library count as not available.
  folder.SetIni("SYSTEM", "CodecKey", "1,2,3");  // the library counts as not available
  halvorn::WriteFileBytes(folder.Path() + "VR/files/call.V64", std::string(100, 'x'));
  TFeaturesDM dm;
  ASSERT_FALSE(dm.CodecAvailable());
  const std::string target = folder.Path() + "Files/Recording2.wav";
  dm.ConvertRecording(folder.Path() + "VR/files/call.V64", target);
  // No target is written, and the reason is recorded in the day's log.
  EXPECT_FALSE(codectest::FileExists(target));
  EXPECT_NE(folder.TodayLog().find("codec library is not available"), std::string::npos);
}

}  // namespace
