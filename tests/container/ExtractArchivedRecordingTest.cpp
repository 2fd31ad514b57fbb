/*
 * Tests TFeaturesDM::ExtractArchivedRecording, which takes a stored name such as
 * '20240101\\123.vxq'. It copies the password-protected zip of that name out of VR/files under the
 * test program folder and puts the member named after it with .wav at the given target in Files.
 * Archives are made with either the 7z tool or libarchive. The tests then read the target, what is
 * left in Files and the day's log; LogMessages strips each log line of its prefix. The log order
 * expected is the stored path, the work copy's path in a private extract-<pid>-XXXXXX folder, the
 * archive's name, and then an error code or a refusal when something fails. Cases cover a wrong
 * password and the lock, missing or damaged archives, leftovers of earlier runs, members or stored
 * names that climb out of their folder, and an unusable Files folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestArchives.h"
#include "TestHelpers.h"
#include "TestProgramFolder.h"
#include "app/SessionData.h"

namespace {

using containertest::Exists;
using testsupport::File;
using testsupport::Link;
using testsupport::Member;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testsupport::WriteZipWithLibarchive;

// Stages each member as a file under path.members/, zips them with 7z using AES-256 and the
// password, then removes the staging folder. Member names are single-quoted into the shell
// command.
void WriteZipWith7z(const std::string& path, const std::vector<Member>& members,
                    const std::string& password) {
  const std::string staging = path + ".members/";
  std::filesystem::create_directories(staging);
  std::string names;
  for (const Member& member : members) {
    WriteFile(staging + member.name, member.content);
    names += " '" + member.name + "'";
  }
  const std::string command = "cd '" + staging + "' && 7z a -tzip -mem=AES256 '-p" + password +
                              "' '" + path + "'" + names + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::filesystem::remove_all(staging);
}

std::string Noise(size_t size, unsigned seed) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) {
    // The same seed always gives the same bytes; each byte is bits 16 to 23 of the running state.
    seed = seed * 1103515245 + 12345;
    bytes += static_cast<char>(seed >> 16);
  }
  return bytes;
}

std::vector<std::string> LogMessages(const std::string& log) {
  std::vector<std::string> messages;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // Keeps what follows ' -> ' and drops the prefix before it. A line without the arrow is kept
    // whole, and a trailing carriage return is removed either way.
    const size_t arrow = line.find(" -> ");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
  }
  return messages;
}

// 'RIFF' and then 4000 noise bytes, so any change made during extraction shows.
const std::string kRecording = "RIFF" + Noise(4000, 7);
// A date folder, a backslash and the archive name, the form the tests pass; the member wanted is
// 123.wav.
const std::string kStoredName = "20240101\\123.vxq";

class ExtractArchivedRecordingTest : public testing::Test {
 protected:
  // The store's date folder must exist before any test writes an archive into it.
  ExtractArchivedRecordingTest() { std::filesystem::create_directories(Stored("")); }

  std::string Stored(const std::string& name) const {
    return folder.Path() + "VR/files/20240101/" + name;
  }
  std::string Files(const std::string& name) const { return folder.Path() + "Files/" + name; }
  std::vector<std::string> Log() const { return LogMessages(folder.TodayLog()); }
  // What the cache folder holds, by name.
  std::vector<std::string> FilesLeft() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path() + "Files"))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The work copy's path as logged: a private folder of its own under Files, named with the
  // id of this process.
  testing::Matcher<std::string> WorkCopy(const std::string& archiveName) const {
    // getpid() ties the folder to this process; six letters or digits follow, then the archive
    // name as a regex, so callers escape its dot.
    return testing::MatchesRegex(Files("") + "extract-" + std::to_string(getpid()) +
                                 "-[A-Za-z0-9]{6}/" + archiveName);
  }
  void StoreArchive(const std::vector<Member>& members) {
    WriteZipWithLibarchive(Stored("123.vxq"), members, kPassword);
  }

  // The archive password that the folder's settings hold unless a test changes it with SetIni.
  const std::string kPassword = testsupport::TestProgramFolder::kArchivePassword;
  testsupport::TestProgramFolder folder{"archive"};
  TFeaturesDM dm;
};

class ArchiveMakers : public ExtractArchivedRecordingTest,
                      public testing::WithParamInterface<const char*> {
 protected:
  void StoreArchiveWithMaker(const std::vector<Member>& members) {
    // Any parameter other than '7z' uses libarchive.
    if (std::string(GetParam()) == "7z")
      WriteZipWith7z(Stored("123.vxq"), members, kPassword);
    else
      WriteZipWithLibarchive(Stored("123.vxq"), members, kPassword);
  }
};

TEST_P(ArchiveMakers, ExtractsTheRecordingAndLogsItsPaths) {
  StoreArchiveWithMaker({File("123.wav", kRecording), File("notes.txt", "other")});
  dm.ExtractArchivedRecording(kStoredName, Files("Recording_1_5.wav"));
  EXPECT_EQ(ReadFile(Files("Recording_1_5.wav")), kRecording);
  EXPECT_THAT(Log(),
              testing::ElementsAre(dm.StoragePath + kStoredName, WorkCopy("123\\.vxq"), "123.vxq"));
  // The other member, the work copy and its folder are all gone; only the target stays.
  EXPECT_EQ(FilesLeft(), std::vector<std::string>{"Recording_1_5.wav"});
}

TEST_P(ArchiveMakers, WrongPasswordFailsToTheCallerAndFreesTheLock) {
  StoreArchiveWithMaker({File("123.wav", kRecording)});
  // The settings now hold a password the archive was not made with, so extraction throws and
  // leaves neither the member nor the target.
  folder.SetIni("SYSTEM", "ArchivePassword", "wrong");
  EXPECT_THROW(dm.ExtractArchivedRecording(kStoredName, Files("Recording1.wav")),
               std::runtime_error);
  EXPECT_FALSE(Exists(Files("123.wav")));
  EXPECT_FALSE(Exists(Files("Recording1.wav")));

  // The password is read at each opening; another session must not wait for a lock left taken.
  folder.SetIni("SYSTEM", "ArchivePassword", kPassword);
  TFeaturesDM otherSession;
  // Runs on another thread, so a lock left taken shows as a timeout after 20 seconds rather than a
  // hang.
  auto retry = std::async(std::launch::async, [&] {
    otherSession.ExtractArchivedRecording(kStoredName, Files("Recording1.wav"));
  });
  ASSERT_EQ(retry.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // get() rethrows anything the retry threw.
  retry.get();
  EXPECT_EQ(ReadFile(Files("Recording1.wav")), kRecording);
}

INSTANTIATE_TEST_SUITE_P(, ArchiveMakers, testing::Values("7z", "libarchive"));

TEST_F(ExtractArchivedRecordingTest, NineCharacterStoredNameLogsTheFailedCopyAndFails) {
  // A nine-character name with nothing after the folder: the copy fails with code 2, an empty name
  // is logged, and the call throws.
  EXPECT_THROW(dm.ExtractArchivedRecording("19990101\\", Files("Recording1.wav")),
               std::runtime_error);
  EXPECT_THAT(Log(), testing::ElementsAre(dm.StoragePath + "19990101\\", WorkCopy(""), "", "2"));
  EXPECT_TRUE(FilesLeft().empty());
}

TEST_F(ExtractArchivedRecordingTest, MissingArchiveIsLoggedWithItsErrorCode) {
  // A missing archive does not throw. The failed copy is logged with code 2, and nothing is left
  // behind.
  dm.ExtractArchivedRecording(kStoredName, Files("Recording1.wav"));
  EXPECT_THAT(Log(), testing::ElementsAre(dm.StoragePath + kStoredName, WorkCopy("123\\.vxq"),
                                          "123.vxq", "2"));
  EXPECT_TRUE(FilesLeft().empty());
}

// Whatever an earlier run left in Files (a work copy or an extracted recording, of this archive or
// of another of the same name) never becomes this call's recording, and nothing is left behind.
TEST_F(ExtractArchivedRecordingTest, NothingLeftByAnEarlierRunIsHandedOver) {
  const struct {
    const char* name;
    std::vector<Member> stored;  // empty: the store has no such archive, so the copy fails
    bool targetExists;
    std::string target;  // the target's content afterwards, empty: no target
  } cases[] = {
      {"copy fails beside an old work copy", {}, false, ""},
      {"archive without the member beside an old recording", {File("other.wav", "x")}, false, ""},
      {"second play of the call", {File("123.wav", kRecording)}, true, "kept"},
      {"first play of the call", {File("123.wav", kRecording)}, false, kRecording},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder.Path() + "Files");
    std::filesystem::create_directories(folder.Path() + "Files");
    std::filesystem::remove(Stored("123.vxq"));
    // Each case starts with an old work copy 123.vxq and an old 123.wav at the top of Files, both
    // holding 'an earlier call'. Both must remain, and neither may be handed over.
    WriteZipWithLibarchive(Files("123.vxq"), {File("123.wav", "an earlier call")}, kPassword);
    WriteFile(Files("123.wav"), "an earlier call");
    if (!c.stored.empty()) StoreArchive(c.stored);
    if (c.targetExists) WriteFile(Files("Recording1.wav"), "kept");

    dm.ExtractArchivedRecording(kStoredName, Files("Recording1.wav"));
    // A target that existed keeps 'kept'. Otherwise the target gets the recording only when the
    // stored archive holds 123.wav.
    EXPECT_EQ(Exists(Files("Recording1.wav")) ? ReadFile(Files("Recording1.wav")) : "", c.target)
        << c.name;
    // The old files stay as they were; only the target may be added.
    std::vector<std::string> left = {"123.vxq", "123.wav"};
    if (!c.target.empty()) left.push_back("Recording1.wav");
    EXPECT_EQ(FilesLeft(), left) << c.name;
  }
}

TEST_F(ExtractArchivedRecordingTest, DamagedMemberFailsAndIsNotLeftBehind) {
  StoreArchive({File("123.wav", kRecording)});
  std::string archive = ReadFile(Stored("123.vxq"));
  // Flips the bits of the archive's middle byte. The member must then fail to extract, and the
  // call must throw without leaving the member or the target.
  archive[archive.size() / 2] ^= 0x55;
  WriteFile(Stored("123.vxq"), archive);
  EXPECT_THROW(dm.ExtractArchivedRecording(kStoredName, Files("Recording1.wav")),
               std::runtime_error);
  EXPECT_FALSE(Exists(Files("123.wav")));
  EXPECT_FALSE(Exists(Files("Recording1.wav")));
}

TEST_F(ExtractArchivedRecordingTest, MembersThatWouldLandOutsideTheWorkFolderAreRefused) {
  std::filesystem::create_directories(folder.Path() + "outside");
  const struct {
    std::vector<Member> escaping;
    std::string mustNotExist;
  } cases[] = {
      {{File("../x.wav", "escaped")}, folder.Path() + "x.wav"},
      {{File("sub/../../x.wav", "escaped")}, folder.Path() + "x.wav"},
      {{File(folder.Path() + "abs.wav", "escaped")}, folder.Path() + "abs.wav"},
      {{Link("link", folder.Path() + "outside"), File("link/x.wav", "escaped")},
       folder.Path() + "outside/x.wav"},
      {{File(std::string(300, 'n') + ".wav", "too long")}, ""},
      {{File("../" + std::string(300, 'n') + ".wav", "escaped")}, ""},
  };
  int run = 0;
  for (const auto& c : cases) {
    std::vector<Member> members = c.escaping;
    members.push_back(File("123.wav", kRecording));
    StoreArchive(members);
    // A new target for each run, so an earlier run's target cannot make a later check pass.
    const std::string target = Files("Recording" + std::to_string(++run) + ".wav");
    dm.ExtractArchivedRecording(kStoredName, target);
    // The long-name cases have no file to look for outside; only the log and the recording are
    // checked for them.
    if (!c.mustNotExist.empty()) {
      EXPECT_FALSE(Exists(c.mustNotExist)) << c.escaping.front().name;
    }
    // No member named 'link' may appear at the top of Files as a symbolic link.
    EXPECT_FALSE(std::filesystem::is_symlink(Files("link")));
    EXPECT_EQ(ReadFile(target), kRecording) << c.escaping.front().name;
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 4u);
    // The last four messages are the stored path, the work copy, the archive name and the refusal,
    // so the work copy is third from the end.
    const std::string workCopy = log[log.size() - 3];  // then the archive name, the refusal
    EXPECT_THAT(workCopy, WorkCopy("123\\.vxq"));
    // The last message names the case's first member as it was stored, together with the logged
    // work copy.
    EXPECT_EQ(log.back(), "Refused archive member " + c.escaping.front().name + " of " + workCopy)
        << c.escaping.front().name;
  }
}

// A stored name from the database that climbs out of its folder would read an archive from
// outside the store, copy it outside Files, or hand over a file from beside them as the call's
// recording.
TEST_F(ExtractArchivedRecordingTest, StoredNamesThatClimbOutOfTheirFolderAreRefused) {
  // An archive at VR/ and a WAV at the top of the program folder, both outside the store, which
  // each stored name below would reach by climbing.
  WriteZipWithLibarchive(folder.Path() + "VR/secret.vxq", {File("secret.wav", kRecording)},
                         kPassword);
  WriteFile(folder.Path() + "secret.wav", "not this call's recording");
  // Lists the top of the program folder, to show that no call adds or removes anything there.
  const auto entries = [this] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  // Forward slashes, backslashes, a name without a date folder, and a step back from a subfolder;
  // each climbs above VR/files, and each must throw.
  for (const std::string& storedName :
       {std::string("20240101\\../../secret.vxq"), std::string("20240101\\..\\..\\secret.vxq"),
        std::string("../../VR\\secret.vxq"), std::string("20240101\\sub/../../../secret.vxq")}) {
    EXPECT_THROW(dm.ExtractArchivedRecording(storedName, Files("Recording1.wav")),
                 std::runtime_error)
        << storedName;
    EXPECT_EQ(entries(), before) << storedName;
    EXPECT_EQ(ReadFile(folder.Path() + "secret.wav"), "not this call's recording") << storedName;
    // Files stays empty, so no work copy and no target was left.
    EXPECT_EQ(FilesLeft(), std::vector<std::string>{}) << storedName;
  }
}

TEST_F(ExtractArchivedRecordingTest, AFolderNamedLikeTheRecordingIsNotHandedOver) {
  // The only entry under 123.wav is a folder holding inner.wav. A folder named like the recording
  // must not become the target, and nothing stays in Files.
  StoreArchive({File("123.wav/inner.wav", kRecording)});
  dm.ExtractArchivedRecording(kStoredName, Files("Recording1.wav"));
  EXPECT_FALSE(Exists(Files("Recording1.wav")));
  EXPECT_EQ(FilesLeft(), std::vector<std::string>{});
}

TEST_F(ExtractArchivedRecordingTest, AnUnusableWorkFolderLogsTheFailedCopyAndExtractsNothing) {
  StoreArchive({File("123.wav", kRecording)});
  const struct {
    containertest::Unusable how;
    std::string errorCode;
  } cases[] = {{containertest::Unusable::Missing, "2"},
               {containertest::Unusable::FileInItsPlace, "20"}};
  for (const auto& c : cases) {
    containertest::MakeUnusable(folder.Path() + "Files", c.how);
    dm.ExtractArchivedRecording(kStoredName, Files("Recording1.wav"));
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 4u);
    // The last four messages must show the failed copy, with the work copy logged as 123.vxq
    // directly in Files rather than in a private folder.
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{dm.StoragePath + kStoredName, Files("123.vxq"), "123.vxq",
                                        c.errorCode}));
    EXPECT_FALSE(Exists(Files("Recording1.wav")));
  }
}

}  // namespace
