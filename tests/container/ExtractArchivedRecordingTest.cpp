#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestHelpers.h"
#include "TestProgramFolder.h"
#include "app/SessionData.h"

namespace {

using containertest::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Member {
  std::string name;
  std::string content;
  std::string symlinkTo;  // a symbolic link member when set
};

Member File(const std::string& name, const std::string& content) {
  return {name, content, ""};
}
Member Link(const std::string& name, const std::string& to) {
  return {name, "", to};
}

void WriteZipWithLibarchive(const std::string& path, const std::vector<Member>& members,
                            const std::string& password) {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  ASSERT_EQ(archive_write_set_options(writer, "zip:encryption=aes256"), ARCHIVE_OK);
  ASSERT_EQ(archive_write_set_passphrase(writer, password.c_str()), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_perm(entry, 0644);
    if (member.symlinkTo.empty()) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
    } else {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, member.symlinkTo.c_str());
    }
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
    archive_write_data(writer, member.content.data(), member.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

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
    seed = seed * 1103515245 + 12345;
    bytes += static_cast<char>(seed >> 16);
  }
  return bytes;
}

std::vector<std::string> LogMessages(const std::string& log) {
  std::vector<std::string> messages;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" -> ");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    messages.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
  }
  return messages;
}

const std::string kRecording = "RIFF" + Noise(4000, 7);
const std::string kStoredName = "20240101\\123.vxq";

class ExtractArchivedRecordingTest : public testing::Test {
 protected:
  ExtractArchivedRecordingTest() { std::filesystem::create_directories(Stored("")); }

  std::string Stored(const std::string& name) const {
    return folder.Path() + "VR/files/20240101/" + name;
  }
  std::string Files(const std::string& name) const { return folder.Path() + "Files/" + name; }
  std::vector<std::string> Log() const { return LogMessages(folder.TodayLog()); }
  void StoreArchive(const std::vector<Member>& members) {
    WriteZipWithLibarchive(Stored("123.vxq"), members, kPassword);
  }

  const std::string kPassword = testsupport::TestProgramFolder::kArchivePassword;
  testsupport::TestProgramFolder folder{"archive"};
  TFeaturesDM dm;
};

class ArchiveMakers : public ExtractArchivedRecordingTest,
                      public testing::WithParamInterface<const char*> {
 protected:
  void StoreArchiveWithMaker(const std::vector<Member>& members) {
    if (std::string(GetParam()) == "7z")
      WriteZipWith7z(Stored("123.vxq"), members, kPassword);
    else
      WriteZipWithLibarchive(Stored("123.vxq"), members, kPassword);
  }
};

TEST_P(ArchiveMakers, ExtractsTheRecordingAndLogsItsPaths) {
  StoreArchiveWithMaker({File("123.wav", kRecording), File("notes.txt", "other")});
  dm.ExtractArchivedRecording(kStoredName, Files("Recording1_5.wav"));
  EXPECT_EQ(ReadFile(Files("Recording1_5.wav")), kRecording);
  EXPECT_EQ(Log(),
            (std::vector<std::string>{dm.StoragePath + kStoredName, Files("123.vxq"), "123.vxq"}));
  EXPECT_FALSE(Exists(Files("123.vxq")));
  EXPECT_FALSE(Exists(Files("123.wav")));
  EXPECT_EQ(ReadFile(Files("notes.txt")), "other");  // other members stay in the work folder
}

TEST_P(ArchiveMakers, WrongPasswordFailsToTheCallerAndFreesTheLock) {
  StoreArchiveWithMaker({File("123.wav", kRecording)});
  folder.SetIni("SYSTEM", "ArchivePassword", "wrong");
  EXPECT_THROW(dm.ExtractArchivedRecording(kStoredName, Files("Recording1.wav")),
               std::runtime_error);
  EXPECT_FALSE(Exists(Files("123.wav")));
  EXPECT_FALSE(Exists(Files("Recording1.wav")));

  // The password is read at each opening; another session must not wait for a lock left taken.
  folder.SetIni("SYSTEM", "ArchivePassword", kPassword);
  TFeaturesDM otherSession;
  auto retry = std::async(std::launch::async, [&] {
    otherSession.ExtractArchivedRecording(kStoredName, Files("Recording1.wav"));
  });
  ASSERT_EQ(retry.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  retry.get();
  EXPECT_EQ(ReadFile(Files("Recording1.wav")), kRecording);
}

INSTANTIATE_TEST_SUITE_P(, ArchiveMakers, testing::Values("7z", "libarchive"));

TEST_F(ExtractArchivedRecordingTest, NineCharacterStoredNameLogsTheFailedCopyAndFails) {
  EXPECT_THROW(dm.ExtractArchivedRecording("19990101\\", Files("Recording1.wav")),
               std::runtime_error);
  EXPECT_EQ(Log(), (std::vector<std::string>{dm.StoragePath + "19990101\\", Files(""), "", "2"}));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() + "Files"));
  EXPECT_FALSE(Exists(Files("Recording1.wav")));
}

TEST_F(ExtractArchivedRecordingTest, MissingArchiveIsLoggedWithItsErrorCode) {
  dm.ExtractArchivedRecording(kStoredName, Files("Recording1.wav"));
  EXPECT_EQ(Log(), (std::vector<std::string>{dm.StoragePath + kStoredName, Files("123.vxq"),
                                             "123.vxq", "2"}));
  EXPECT_FALSE(Exists(Files("Recording1.wav")));
}

TEST_F(ExtractArchivedRecordingTest, ExistingTargetIsKeptAndTheExtractedFileStays) {
  StoreArchive({File("123.wav", kRecording)});
  WriteFile(Files("Recording1.wav"), "kept");
  dm.ExtractArchivedRecording(kStoredName, Files("Recording1.wav"));
  EXPECT_EQ(ReadFile(Files("Recording1.wav")), "kept");
  EXPECT_EQ(ReadFile(Files("123.wav")), kRecording);
  EXPECT_FALSE(Exists(Files("123.vxq")));
}

TEST_F(ExtractArchivedRecordingTest, DamagedMemberFailsAndIsNotLeftBehind) {
  StoreArchive({File("123.wav", kRecording)});
  std::string archive = ReadFile(Stored("123.vxq"));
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
  };
  int run = 0;
  for (const auto& c : cases) {
    std::vector<Member> members = c.escaping;
    members.push_back(File("123.wav", kRecording));
    StoreArchive(members);
    const std::string target = Files("Recording" + std::to_string(++run) + ".wav");
    dm.ExtractArchivedRecording(kStoredName, target);
    EXPECT_FALSE(Exists(c.mustNotExist)) << c.escaping.front().name;
    EXPECT_FALSE(std::filesystem::is_symlink(Files("link")));
    EXPECT_EQ(ReadFile(target), kRecording) << c.escaping.front().name;
    const std::vector<std::string> log = Log();
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  "Refused archive member " + c.escaping.front().name + " of " + Files("123.vxq")),
        log.end())
        << c.escaping.front().name;
  }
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
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{dm.StoragePath + kStoredName, Files("123.vxq"), "123.vxq",
                                        c.errorCode}));
    EXPECT_FALSE(Exists(Files("Recording1.wav")));
  }
}

}  // namespace
