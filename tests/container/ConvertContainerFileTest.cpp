/*
 * Runs TFeaturesDM::ConvertContainerFile on KVX containers stored under a test program folder and
 * checks the WAV left in the Files cache. StoreKvx builds a WAV with Wav, turns it into a KVX with
 * the real converter's --make-kvx option, and returns the storage-relative path that the pages
 * pass. The tests then install either the real converter or a shell script as
 * VR/Player/ConvertFile. The scripts copy VR/Player/temp.KVX to temp.wav, which shows that the
 * conversion goes through those fixed work files. Cases cover replacing the target, lower-case or
 * empty paths, converters that write nothing, crash or overlap, unreadable containers, a missing
 * source, a blank or a long folder path, and unusable folders.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestHelpers.h"
#include "TestProgramFolder.h"
#include "app/SessionData.h"

namespace {

using containertest::Exists;
using containertest::WriteScript;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Writes the low `size` bytes of value, least significant first, and drops higher bytes;
// LittleEndian(16000, 2) gives 0x80 0x3E.
std::string LittleEndian(uint32_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

// A 16-bit, 8,000 Hz, mono WAV file with the 44-byte header.
std::string Wav(const std::vector<int16_t>& samples) {
  // The RIFF size is the data length plus 36, which is the rest of the 44-byte header after its
  // first 8 bytes. The byte rate is 16000 (8000 samples of 2 bytes), with block align 2 and 16
  // bits. For kTone's 11 samples, the data is 22 bytes and the RIFF size is 58.
  std::string data;
  // The cast to uint16_t keeps the two's complement bits, so -1 is written as FF FF.
  for (const int16_t sample : samples) data += LittleEndian(static_cast<uint16_t>(sample), 2);
  return "RIFF" + LittleEndian(data.size() + 36, 4) + "WAVEfmt " + LittleEndian(16, 4) +
         LittleEndian(1, 2) + LittleEndian(1, 2) + LittleEndian(8000, 4) + LittleEndian(16000, 4) +
         LittleEndian(2, 2) + LittleEndian(16, 2) + "data" + LittleEndian(data.size(), 4) + data;
}

std::vector<int16_t> Samples(const std::string& wav) {
  std::vector<int16_t> samples;
  // Reads byte pairs after the 44-byte header; a trailing odd byte is ignored, and a file shorter
  // than 46 bytes yields no samples.
  for (size_t i = 44; i + 1 < wav.size(); i += 2)
    samples.push_back(
        static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | static_cast<uint8_t>(wav[i + 1]) << 8));
  return samples;
}

// Zero, small and large values of both signs, and the int16 extremes, so that a lost sign, swapped
// byte order or clipped range shows.
const std::vector<int16_t> kTone = {0, 1, -1, 100, -100, 1000, -1000, 12345, -12345, 32767, -32768};

class ConvertContainerFileTest : public testing::Test {
 protected:
  // The hint names the program folder, so that subclasses can test a blank or a long path.
  explicit ConvertContainerFileTest(const std::string& nameHint = "container") : folder(nameHint) {}

  void InstallConverter() {
    // With default options, copy_file throws if ConvertFile already exists, so a test that
    // installs again must remove it first.
    std::filesystem::copy_file(CONVERT_FILE_PATH, Player() + "ConvertFile");
  }
  void InstallConverterScript(const std::string& body) {
    WriteScript(Player() + "ConvertFile", body);
  }
  // Stores a recording under the storage path; returns its stored path as the pages pass it.
  std::string StoreKvx(const std::string& name, const std::vector<int16_t>& samples,
                       const std::string& encoding) {
    // The same source.wav is overwritten for each container stored.
    const std::string wav = folder.Path() + "source.wav";
    WriteFile(wav, Wav(samples));
    std::filesystem::create_directories(folder.Path() + "VR/files/20240101");
    const std::string stored = folder.Path() + "VR/files/20240101/" + name;
    // The real converter builds the container with 'pcm' or 'ulaw'. A nonzero exit fails the test,
    // but the path is still returned.
    EXPECT_EQ(std::system(("'" CONVERT_FILE_PATH "' --make-kvx " + encoding + " '" + wav + "' '" +
                           stored + "'")
                              .c_str()),
              0);
    // This is the form the pages pass: StoragePath, then the date folder and the name joined by a
    // backslash. The file itself lies at VR/files/20240101/ under the folder.
    return dm().StoragePath + "20240101\\" + name;
  }
  std::string Player() const { return folder.Path() + "VR/Player/"; }
  std::string Cache(const std::string& name) const { return folder.Path() + "Files/" + name; }
  TFeaturesDM& dm() {
    // Built on the first call and kept for the test, so every dm() within one test is the same
    // session.
    if (!dm_) dm_ = std::make_unique<TFeaturesDM>();
    return *dm_;
  }

  testsupport::TestProgramFolder folder;

 private:
  std::unique_ptr<TFeaturesDM> dm_;
};

TEST_F(ConvertContainerFileTest, ConvertsPcmAndMuLawContainersThroughTheConverter) {
  InstallConverter();
  // PCM passes through unchanged: the cache file equals Wav(kTone) byte for byte.
  dm().ConvertContainerFile(StoreKvx("1.KVX", kTone, "pcm"), Cache("Recording1.wav"));
  EXPECT_EQ(ReadFile(Cache("Recording1.wav")), Wav(kTone));

  dm().ConvertContainerFile(StoreKvx("2.KVX", kTone, "ulaw"), Cache("Recording2.wav"));
  const std::string wav = ReadFile(Cache("Recording2.wav"));
  // The mu-law result keeps the same 44-byte header as the PCM input, so only its samples differ.
  EXPECT_EQ(wav.substr(0, 44), Wav(kTone).substr(0, 44));
  const std::vector<int16_t> decoded = Samples(wav);
  ASSERT_EQ(decoded.size(), kTone.size());
  EXPECT_EQ(decoded[0], 0);
  for (size_t i = 0; i < kTone.size(); ++i) {
    // G.711 keeps about four significant bits: the error stays within 1/16 of the value, plus a
    // step.
    EXPECT_LE(std::abs(decoded[i] - kTone[i]), std::abs(kTone[i]) / 16 + 132) << i;
  }
}

TEST_F(ConvertContainerFileTest, ReplacesAnExistingTargetAndKeepsNoTemporaryFile) {
  InstallConverter();
  // A stale target must be replaced, and afterwards Files must hold that one file and nothing
  // beside it.
  WriteFile(Cache("Recording1.wav"), "old");
  dm().ConvertContainerFile(StoreKvx("1.KVX", kTone, "pcm"), Cache("Recording1.wav"));
  EXPECT_EQ(ReadFile(Cache("Recording1.wav")), Wav(kTone));
  std::vector<std::string> cached;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path() + "Files"))
    cached.push_back(entry.path().filename());
  EXPECT_EQ(cached, std::vector<std::string>{"Recording1.wav"});
}

TEST_F(ConvertContainerFileTest, PathWithoutUpperCaseKvxIsNoContainer) {
  // The script leaves a 'ran' marker if it is ever started.
  InstallConverterScript("touch '" + folder.Path() + "ran'");
  const std::string stored = StoreKvx("1.KVX", kTone, "pcm");
  for (const std::string& source :
       {stored.substr(0, stored.size() - 4) + ".kvx", std::string("")}) {
    dm().ConvertContainerFile(source, Cache("Recording1.wav"));
  }
  EXPECT_FALSE(Exists(folder.Path() + "ran"));
  EXPECT_FALSE(Exists(Player() + "temp.KVX"));
  EXPECT_FALSE(Exists(Cache("Recording1.wav")));
}

TEST_F(ConvertContainerFileTest, ConverterThatWritesNothingLeavesTheTargetAlone) {
  // The script exits without writing temp.wav. A temp.wav left from before must not be taken as
  // output; it is removed, and the copied temp.KVX stays.
  InstallConverterScript("exit 0");
  WriteFile(Player() + "temp.wav", "an earlier run's output");
  WriteFile(Cache("Recording1.wav"), "kept");
  dm().ConvertContainerFile(StoreKvx("1.KVX", kTone, "pcm"), Cache("Recording1.wav"));
  EXPECT_EQ(ReadFile(Cache("Recording1.wav")), "kept");
  EXPECT_FALSE(Exists(Player() + "temp.wav"));
  EXPECT_TRUE(Exists(Player() + "temp.KVX"));
}

TEST_F(ConvertContainerFileTest, ConverterWritesNothingForAnUnreadableContainer) {
  InstallConverter();
  std::filesystem::create_directories(folder.Path() + "VR/files/20240101");
  for (const std::string& content :
       {std::string(""), std::string("KVX1\x09\0\x01\0\x40\x1f\0\0", 12),
        std::string("RIFF....WAVEfmt ")}) {
    WriteFile(folder.Path() + "VR/files/20240101/bad.KVX", content);
    dm().ConvertContainerFile(dm().StoragePath + "20240101\\bad.KVX", Cache("Recording1.wav"));
    EXPECT_FALSE(Exists(Player() + "temp.wav"));
    EXPECT_FALSE(Exists(Cache("Recording1.wav")));
  }
}

TEST_F(ConvertContainerFileTest, MissingSourceIsLoggedAndTheConverterDoesNotRun) {
  // Were the script to run on the leftover temp.KVX, it would copy it to temp.wav and a target
  // would appear.
  InstallConverterScript("touch '" + folder.Path() +
                         "ran'; cp \"${0%/*}/temp.KVX\" \"${0%/*}/temp.wav\"");
  StoreKvx("1.KVX", kTone, "pcm");
  // Left from an earlier conversion: must not be converted in place of the missing recording.
  std::filesystem::copy_file(folder.Path() + "VR/files/20240101/1.KVX", Player() + "temp.KVX");
  dm().ConvertContainerFile(dm().StoragePath + "20240101\\missing.KVX", Cache("Recording1.wav"));
  EXPECT_FALSE(Exists(folder.Path() + "ran"));
  EXPECT_FALSE(Exists(Cache("Recording1.wav")));
  // The leftover copy is removed, not converted.
  EXPECT_FALSE(Exists(Player() + "temp.KVX"));
  EXPECT_NE(folder.TodayLog().find("missing.KVX"), std::string::npos) << folder.TodayLog();
}

class ConvertContainerFileWithBlankTest : public ConvertContainerFileTest {
 protected:
  // A program folder with a blank in its name.
  ConvertContainerFileWithBlankTest() : ConvertContainerFileTest("program folder") {}
};

TEST_F(ConvertContainerFileWithBlankTest, ParametersArePassedUnquotedBlankIncluded) {
  ASSERT_NE(folder.Path().find(' '), std::string::npos);
  // The script writes each argument it receives on its own bracketed line into 'arguments', then
  // copies the container as if it had converted it.
  InstallConverterScript("for a in \"$@\"; do echo \"[$a]\"; done > '" + folder.Path() +
                         "arguments'; cp \"${0%/*}/temp.KVX\" \"${0%/*}/temp.wav\"");
  dm().ConvertContainerFile(StoreKvx("1.KVX", kTone, "pcm"), Cache("Recording1.wav"));
  const std::string parameters = folder.Path() + "VR/Player/Play.wav";
  const size_t blank = parameters.find(' ');
  // The converter gets VR/Player/Play.wav under the folder, then 1 and 1. The path goes in
  // unquoted, so the folder's one blank splits it into two arguments.
  EXPECT_EQ(
      ReadFile(folder.Path() + "arguments"),
      "[" + parameters.substr(0, blank) + "]\n[" + parameters.substr(blank + 1) + "]\n[1]\n[1]\n");
  // The script copies temp.KVX, so the target matching the stored container byte for byte shows
  // the target was taken from temp.wav.
  EXPECT_EQ(ReadFile(Cache("Recording1.wav")), ReadFile(folder.Path() + "VR/files/20240101/1.KVX"));

  // copy_file will not overwrite the script, so the script is removed before the real converter
  // goes in. The real converter must still convert despite the blank.
  std::filesystem::remove(Player() + "ConvertFile");
  InstallConverter();
  dm().ConvertContainerFile(StoreKvx("2.KVX", kTone, "pcm"), Cache("Recording2.wav"));
  EXPECT_EQ(ReadFile(Cache("Recording2.wav")), Wav(kTone));
}

// The converter's path and its parameters both carry the program folder; a long folder path must
// not stop a conversion.
class ConvertContainerFileInLongFolderTest : public ConvertContainerFileTest {
 protected:
  // The folder name alone is 135 characters: 'program-folder-' plus 120 x's.
  ConvertContainerFileInLongFolderTest()
      : ConvertContainerFileTest("program-folder-" + std::string(120, 'x')) {}
};

TEST_F(ConvertContainerFileInLongFolderTest, ConvertsAsInAShortOne) {
  ASSERT_GE(folder.Path().size(), 135u);
  InstallConverter();
  dm().ConvertContainerFile(StoreKvx("1.KVX", kTone, "pcm"), Cache("Recording1.wav"));
  EXPECT_EQ(ReadFile(Cache("Recording1.wav")), Wav(kTone));
}

TEST_F(ConvertContainerFileTest, SecondConversionStartsAfterTheFirstHasCopiedItsOutput) {
  // Each run notes which cache files exist when it starts, and takes long enough to overlap.
  InstallConverterScript("ls '" + folder.Path() + "Files' | tr '\\n' ' ' >> '" + folder.Path() +
                         "runs'; echo >> '" + folder.Path() +
                         "runs'; sleep 0.3; cp \"${0%/*}/temp.KVX\" \"${0%/*}/temp.wav\"");
  // Different samples make the two stored containers differ, so each target can be matched to its
  // source.
  const std::string first = StoreKvx("1.KVX", {1, 1}, "pcm");
  const std::string second = StoreKvx("2.KVX", {2, 2}, "pcm");
  // A second TFeaturesDM stands for another session converting at the same time.
  TFeaturesDM otherSession;
  std::thread one([&] { dm().ConvertContainerFile(first, Cache("Recording1.wav")); });
  std::thread two([&] { otherSession.ConvertContainerFile(second, Cache("Recording2.wav")); });
  one.join();
  two.join();
  const std::string runs = ReadFile(folder.Path() + "runs");
  // The first run lists an empty Files, giving an empty line. The second run lists the first run's
  // target, so it started only after that copy was made; either session may go first.
  EXPECT_TRUE(runs == "\nRecording1.wav \n" || runs == "\nRecording2.wav \n") << runs;
  // Each target is its own stored container, so neither run used the other's temp.KVX.
  EXPECT_EQ(ReadFile(Cache("Recording1.wav")), ReadFile(folder.Path() + "VR/files/20240101/1.KVX"));
  EXPECT_EQ(ReadFile(Cache("Recording2.wav")), ReadFile(folder.Path() + "VR/files/20240101/2.KVX"));
}

TEST_F(ConvertContainerFileTest, OutputOfAConverterThatCrashedIsNotUsed) {
  // Writes 60 bytes of temp.KVX, more than a header, as temp.wav before the script dies.
  const std::string halfWritten = "head -c 60 \"${0%/*}/temp.KVX\" > \"${0%/*}/temp.wav\"; ";
  // A crash with no output, a crash after partial output, and a kill after partial output; none
  // may produce a target.
  for (const std::string& crash : {std::string("kill -SEGV $$"), halfWritten + "kill -SEGV $$",
                                   halfWritten + "kill -KILL $$"}) {
    InstallConverterScript(crash);
    dm().ConvertContainerFile(StoreKvx("1.KVX", kTone, "pcm"), Cache("Recording1.wav"));
    EXPECT_FALSE(Exists(Cache("Recording1.wav"))) << crash;
  }
  // Files is empty afterwards, so no partial output was moved or copied there.
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path() + "Files"));
}

// A folder relative to the program folder, and how MakeUnusable spoils it: removed, or a file put
// in its place.
struct UnusableFolder {
  const char* folder;
  containertest::Unusable how;
};

// Gives each parameter a readable name in gtest's output, such as 'VR/Player missing'.
void PrintTo(const UnusableFolder& c, std::ostream* out) {
  *out << c.folder << (c.how == containertest::Unusable::Missing ? " missing" : " a file");
}

class UnusableFolderTest : public ConvertContainerFileTest,
                           public testing::WithParamInterface<UnusableFolder> {};

TEST_P(UnusableFolderTest, NothingIsConvertedAndNothingBreaks) {
  InstallConverter();
  const std::string stored = StoreKvx("1.KVX", kTone, "pcm");
  // The container is stored first and the folder spoiled afterwards, so the failure happens during
  // the conversion's own copying.
  containertest::MakeUnusable(folder.Path() + GetParam().folder, GetParam().how);
  dm().ConvertContainerFile(stored, Cache("Recording1.wav"));
  EXPECT_FALSE(Exists(Cache("Recording1.wav")));
  // Only a spoiled VR/Player must log 'Cannot copy'; a spoiled Files need only leave no target.
  if (std::string(GetParam().folder) == "VR/Player") {
    EXPECT_NE(folder.TodayLog().find("Cannot copy"), std::string::npos) << folder.TodayLog();
  }
}

// The empty prefix names the instances after the suite alone. The four values pair each folder
// with each way of spoiling it.
INSTANTIATE_TEST_SUITE_P(
    , UnusableFolderTest,
    testing::Values(UnusableFolder{"VR/Player", containertest::Unusable::Missing},
                    UnusableFolder{"VR/Player", containertest::Unusable::FileInItsPlace},
                    UnusableFolder{"Files", containertest::Unusable::Missing},
                    UnusableFolder{"Files", containertest::Unusable::FileInItsPlace}));

}  // namespace
