/*
 * Tests turning a stored recording into a WAV cache file for play. It covers the cache file names,
 * which stored path counts as a container, an archive or a codec recording, when a play converts,
 * and how the flag in the settings is waited for, taken and released. The fixture fills a program
 * folder with the codec library, the converter and one stored recording of each kind made from the
 * same speech samples. Prepare runs PrepareRecording on one of them into the call finder cache
 * path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HalvornEncoder.h"
#include "TestArchives.h"
#include "TestProgramFolder.h"
#include "app/ConversionGuard.h"
#include "app/RecordingCache.h"
#include "app/RecordingPlayback.h"
#include "app/SessionData.h"
#include "base/Settings.h"
#include "recordings/WavFile.h"

namespace {

namespace fs = std::filesystem;
using testsupport::File;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::vector<int16_t> kSpeech = halvorn::SpeechLikeSignal(8000, 3);
const std::vector<int16_t> kOtherSpeech = halvorn::SpeechLikeSignal(8000, 4);

// A WAV in memory: a header sized for the sample count, then the samples' raw bytes, two per
// sample. No samples gives a header alone.
std::string WavBytes(const std::vector<int16_t>& samples) {
  return recordings::MakeWavHeader(samples.size()) +
         std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

size_t FileCount(const std::string& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

bool Exists(const std::string& path) {
  std::error_code error;
  // The error_code overload returns false instead of throwing when the path cannot be checked.
  return fs::exists(path, error);
}

TEST(RecordingCache, NamesNeverCoincideBetweenUsersOrPages) {
  testsupport::TestProgramFolder folder("cache");
  const std::string files = folder.Path() + "Files/";
  EXPECT_EQ(RecordingCache::LoginPageFile("123"), files + "Recording123.wav");
  // The underscore between the two ids keeps 1 with 23 apart from 12 with 3.
  EXPECT_EQ(RecordingCache::CallFinderFile("1", "23"), files + "Recording_1_23.wav");
  EXPECT_EQ(RecordingCache::CallFinderFile("12", "3"), files + "Recording_12_3.wav");
  EXPECT_EQ(RecordingCache::CallFinderFile("1", "-5"), files + "Recording_1_-5.wav");
  // Anything but a whole number could reach another file or folder.
  for (const char* id : {"", "-", "1_2", "../1", "1/2", "1 ", "0x1A", "12a"}) {
    EXPECT_THROW(RecordingCache::LoginPageFile(id), std::invalid_argument) << id;
    EXPECT_THROW(RecordingCache::CallFinderFile(id, "1"), std::invalid_argument) << id;
    EXPECT_THROW(RecordingCache::CallFinderFile("1", id), std::invalid_argument) << id;
  }
}

// KVX in capitals anywhere in the path makes a container, even in a folder name or beside .vxq.
// Lower-case .vxq makes an archive. Any other letter case or extension, and an empty path, gives a
// codec recording.
TEST(ConversionKind, ContainerBeforeArchiveWithExactLetters) {
  const struct {
    const char* path;
    ConversionKind kind;
  } cases[] = {
      {"/s/REC00001\\1.KVX", ConversionKind::Container},
      {"/s/REC00001\\1.kvx", ConversionKind::Codec},
      {"/s/REC00001\\1.vxq", ConversionKind::Archive},
      {"/s/REC00001\\1.VXQ", ConversionKind::Codec},
      {"/s/a.vxq\\1.KVX", ConversionKind::Container},
      {"/s/a.KVX\\1.vxq", ConversionKind::Container},
      {"/s/x.KVXfolder\\1.V64", ConversionKind::Container},  // anywhere in the path
      {"/s/REC00001\\1.V64", ConversionKind::Codec},
      {"", ConversionKind::Codec},
  };
  for (const auto& c : cases) EXPECT_EQ(ConversionKindOf(c.path), c.kind) << c.path;
}

// With a cache file present, only the call finder converts again, and only a container or an
// archive. Both login page rules reuse the cache file.
TEST(ConversionKind, WhenAPlayConverts) {
  using K = ConversionKind;
  using R = PlayRules;
  const struct {
    K kind;
    R rules;
    bool withCache;  // converts when the cache file exists
  } cases[] = {
      {K::Container, R::CallFinder, true},     {K::Archive, R::CallFinder, true},
      {K::Codec, R::CallFinder, false},        {K::Container, R::LoginPageGrid, false},
      {K::Archive, R::LoginPageGrid, false},   {K::Codec, R::LoginPageGrid, false},
      {K::Container, R::LoginPageLink, false}, {K::Archive, R::LoginPageLink, false},
      {K::Codec, R::LoginPageLink, false},
  };
  for (const auto& c : cases) {
    const std::string label =
        std::to_string(static_cast<int>(c.kind)) + "/" + std::to_string(static_cast<int>(c.rules));
    EXPECT_TRUE(ConvertsAtPlay(c.kind, c.rules, false)) << label;  // a first play always does
    EXPECT_EQ(ConvertsAtPlay(c.kind, c.rules, true), c.withCache) << label;
  }
}

// A program folder with the codec library, the converter and one stored recording of each kind.
class PlaybackTest : public testing::Test {
 protected:
  PlaybackTest() {
    // The folder is laid out before the TFeaturesDM is made. A 1 ms poll interval keeps flag waits
    // to milliseconds.
    fs::copy_file(HALVORN_SO, folder.Path() + "Halvorn.so");
    InstallConverter();
    fs::create_directories(folder.Path() + "VR/files/REC00001");
    halvorn::WriteFileBytes(
        Stored("1.V64"),
        halvorn::EncodeRecording(kSpeech, ".V64",
                                 *halvorn::ParseKey(testsupport::TestProgramFolder::kCodecKey)));
    const std::string wav = folder.Path() + "speech.wav";
    halvorn::WritePcmWav(wav, kSpeech);
    // The converter builds the KVX container from a PCM WAV of the same speech, so every stored
    // kind decodes to kSpeech.
    EXPECT_EQ(std::system(
                  ("'" CONVERT_FILE_PATH "' --make-kvx pcm '" + wav + "' '" + Stored("2.KVX") + "'")
                      .c_str()),
              0);
    WriteArchive("3.vxq", {File("3.wav", ReadFile(wav))});
    dm = std::make_unique<TFeaturesDM>();
    ConversionGuard::SetPollInterval(std::chrono::milliseconds(1));
  }
  // The poll interval is set through a static call, so it is put back to one second for the tests
  // that follow.
  ~PlaybackTest() override { ConversionGuard::SetPollInterval(std::chrono::seconds(1)); }

  std::string Stored(const std::string& name) const {
    return folder.Path() + "VR/files/REC00001/" + name;
  }
  void WriteArchive(const std::string& name, const std::vector<testsupport::Member>& members) {
    testsupport::WriteZipWithLibarchive(Stored(name), members,
                                        testsupport::TestProgramFolder::kArchivePassword);
  }
  void InstallConverter() {
    fs::copy_file(CONVERT_FILE_PATH, Converter(), fs::copy_options::overwrite_existing);
  }
  // A converter of its own: a shell script run in place of VR/Player/ConvertFile.
  void InstallConverterScript(const std::string& body) {
    // The old file is removed first; the script is then written and made executable for its owner.
    fs::remove(Converter());
    WriteFile(Converter(), "#!/bin/sh\n" + body + "\n");
    fs::permissions(Converter(), fs::perms::owner_all);
  }
  std::string Converter() const { return folder.Path() + "VR/Player/ConvertFile"; }
  // The call finder cache file for ids 1 and 7, named as CallFinderFile names them.
  std::string Cache() const { return folder.Path() + "Files/Recording_1_7.wav"; }
  std::string Flag() const {
    return base::ReadSettings().ReadString("SYSTEM", "IsDecrypting", "absent");
  }
  bool Prepare(const std::string& name, PlayRules rules) {
    // The recording folder and file name are joined with a backslash, as in the ConversionKind
    // cases.
    return PrepareRecording(*dm, "REC00001\\" + name, Cache(), rules);
  }

  testsupport::TestProgramFolder folder{"playback"};
  std::unique_ptr<TFeaturesDM> dm;
};

TEST_F(PlaybackTest, FirstPlayConvertsEveryKindUnderEveryRule) {
  ASSERT_TRUE(dm->CodecAvailable());
  for (const PlayRules rules :
       {PlayRules::CallFinder, PlayRules::LoginPageGrid, PlayRules::LoginPageLink}) {
    for (const char* name : {"1.V64", "2.KVX", "3.vxq"}) {
      // The cache file is removed each round, so every prepare is a first play.
      fs::remove(Cache());
      EXPECT_TRUE(Prepare(name, rules)) << name;
      EXPECT_EQ(halvorn::ReadPcmWav(Cache()).size(), kSpeech.size()) << name;
    }
  }
  EXPECT_EQ(FileCount(folder.Path() + "Files"), 1u);  // the cache file alone: no work files left
}

// With a cache file present, only the call finder converts, and only a container or an archive.
TEST_F(PlaybackTest, ReplayConvertsAsTheRulesSay) {
  const std::string earlier = WavBytes(kOtherSpeech);
  const auto replays = [&](const char* name, PlayRules rules) {
    // Each replay starts from a cache file holding other speech, so a conversion shows as changed
    // content.
    WriteFile(Cache(), earlier);
    const size_t logLines = folder.TodayLog().size();
    EXPECT_TRUE(Prepare(name, rules)) << name;
    // An archive never replaces a present cache file; its extraction shows in the log.
    return ReadFile(Cache()) != earlier || folder.TodayLog().size() != logLines;
  };
  for (const PlayRules rules : {PlayRules::LoginPageGrid, PlayRules::LoginPageLink}) {
    for (const char* name : {"1.V64", "2.KVX", "3.vxq"}) EXPECT_FALSE(replays(name, rules)) << name;
  }
  // Under the call finder a codec recording is not converted again. The container is, and its
  // conversion replaces the cache file with kSpeech.
  EXPECT_FALSE(replays("1.V64", PlayRules::CallFinder));
  EXPECT_TRUE(replays("2.KVX", PlayRules::CallFinder));
  EXPECT_EQ(halvorn::ReadPcmWav(Cache()), kSpeech);
  EXPECT_TRUE(replays("3.vxq", PlayRules::CallFinder));
}

TEST_F(PlaybackTest, FlagLeftTakenIsWaitedForThirtySevenPollsThenFreed) {
  base::WriteIsDecrypting(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_GT(ConversionGuard(*dm).Polls(), 1);  // read every interval (37 times, unless late)
  EXPECT_GE(std::chrono::steady_clock::now() - start, 37 * std::chrono::milliseconds(1));
  // After the wait, Prepare still succeeds and writes the flag back to 0. A new guard then finds
  // it free and polls nothing.
  EXPECT_TRUE(Prepare("1.V64", PlayRules::CallFinder));
  EXPECT_EQ(Flag(), "0");
  EXPECT_EQ(ConversionGuard(*dm).Polls(), 0);

  // The single-call link neither waits for the flag nor writes it.
  base::WriteIsDecrypting(true);
  fs::remove(Cache());
  EXPECT_TRUE(Prepare("1.V64", PlayRules::LoginPageLink));
  EXPECT_EQ(Flag(), "1");
}

TEST_F(PlaybackTest, FlagIsTakenWhileTheConversionRuns) {
  // The script appends the flag line as the settings file holds it during the conversion. It then
  // copies the work file temp.KVX to temp.wav in its own folder.
  InstallConverterScript("grep IsDecrypting '" + folder.SettingsFile() + "' | tr -d '\\r' >> '" +
                         folder.Path() + "seen'; cp \"${0%/*}/temp.KVX\" \"${0%/*}/temp.wav\"");
  WriteFile(Stored("4.KVX"), WavBytes(kSpeech));  // the script's "conversion" copies it as it is
  for (const PlayRules rules : {PlayRules::CallFinder, PlayRules::LoginPageGrid}) {
    fs::remove(Cache());
    EXPECT_TRUE(Prepare("4.KVX", rules));
    EXPECT_EQ(Flag(), "0");
  }
  // One line per prepare, each 1: both the call finder and the login grid hold the flag while
  // converting, then set it back to 0.
  EXPECT_EQ(ReadFile(folder.Path() + "seen"), "IsDecrypting=1\nIsDecrypting=1\n");
}

TEST_F(PlaybackTest, LoginPageGridTakesTheFlagOnlyAroundAConversion) {
  EXPECT_TRUE(Prepare("1.V64", PlayRules::LoginPageGrid));
  EXPECT_EQ(Flag(), "0");
  // The settings are reset to an empty SYSTEM section, so any write of the flag would show.
  folder.WriteIni("[SYSTEM]\r\n");
  EXPECT_TRUE(Prepare("1.V64", PlayRules::LoginPageGrid));  // the cache file is there
  EXPECT_EQ(Flag(), "absent");
  EXPECT_TRUE(Prepare("1.V64", PlayRules::CallFinder));  // the call finder always takes it
  EXPECT_EQ(Flag(), "0");
}

TEST_F(PlaybackTest, FailingExtractionReleasesTheFlag) {
  folder.SetIni("SYSTEM", "ArchivePassword", "wrong");
  for (const PlayRules rules :
       {PlayRules::CallFinder, PlayRules::LoginPageGrid, PlayRules::LoginPageLink}) {
    // Each rule starts from 0, so the check after the failure holds whether or not that rule
    // writes the flag.
    folder.SetIni("SYSTEM", "IsDecrypting", "0");
    EXPECT_THROW(Prepare("3.vxq", rules), std::runtime_error);
    EXPECT_EQ(Flag(), "0");
    EXPECT_FALSE(Exists(Cache()));
  }
}

// A play whose conversion left no cache file, or one without samples, removes it and says so, so
// that the next play converts again.
TEST_F(PlaybackTest, NothingToPlayRemovesTheCacheFile) {
  const std::string headerOnly = WavBytes({});
  const struct {
    const char* name;
    std::function<void()> setUp;
    const char* stored;
    PlayRules rules;
  } cases[] = {
      {"codec kind without a decoder", [&] { WriteFile(Stored("5.XYZ"), std::string(3000, 'x')); },
       "5.XYZ", PlayRules::CallFinder},
      {"missing recording", [] {}, "6.V64", PlayRules::CallFinder},
      {"recording the codec library cannot decode",
       [&] {
         // A key the recording was not encoded with. The TFeaturesDM is rebuilt so that it reads
         // the new key.
         folder.SetIni("SYSTEM", "CodecKey", "1,2,3");
         dm = std::make_unique<TFeaturesDM>();
       },
       "1.V64", PlayRules::LoginPageLink},
      {"converter that writes a header alone",
       [&] {
         WriteFile(folder.Path() + "header.wav", headerOnly);
         InstallConverterScript("cp '" + folder.Path() + "header.wav' \"${0%/*}/temp.wav\"");
       },
       "2.KVX", PlayRules::CallFinder},
      {"converter that writes nothing", [&] { InstallConverterScript("exit 0"); }, "2.KVX",
       PlayRules::LoginPageGrid},
      {"archive holding an empty recording",
       [&] { WriteArchive("7.vxq", {File("7.wav", headerOnly)}); }, "7.vxq", PlayRules::CallFinder},
      {"archive without the recording", [&] { WriteArchive("8.vxq", {File("x.wav", "x")}); },
       "8.vxq", PlayRules::CallFinder},
      {"cache file left without samples", [&] { WriteFile(Cache(), headerOnly); }, "1.V64",
       PlayRules::LoginPageGrid},
      {"cache file that is no WAV", [&] { WriteFile(Cache(), "RIFF"); }, "1.V64",
       PlayRules::LoginPageGrid},
  };
  // Each case starts without a cache file unless its setUp writes one. Every prepare must report
  // nothing to play and leave no cache file behind.
  for (const auto& c : cases) {
    fs::remove(Cache());
    c.setUp();
    EXPECT_FALSE(Prepare(c.stored, c.rules)) << c.name;
    EXPECT_FALSE(Exists(Cache())) << c.name;
  }
}

}  // namespace
