/*
 * Tests the settings layer: whole-number parsing, and the IniFile reader with its case-blind
 * names, quote stripping, value length cut, windows-1252 and byte-order-mark handling, and read
 * failures raised as FileReadError. Most of the file checks WriteIsDecrypting, which rewrites the
 * IsDecrypting line of the SYSTEM section and keeps every other byte, line ending and mark. The
 * later tests race flag writes from threads and from a forked process against several others.
 * These are editors that rewrite the file in place or by rename, a lock file held by another
 * process, and data modules that read every setting as they start. Readers count each snapshot
 * that lacks keys it should hold.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "TestProgramFolder.h"
#include "app/SessionData.h"
#include "base/Settings.h"
#include "base/TextFile.h"

namespace {

using testsupport::ReadFile;
using testsupport::TestProgramFolder;
using testsupport::WriteFile;

// Blanks around the number and a minus sign are allowed, and 0x or 0X starts hex. Words, decimals,
// empty text, a bare 0x, inner blanks and bad hex digits give no value.
TEST(ParseWholeNumber, AcceptsDecimalAndHexOnly) {
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"0", 0},     {"42", 42}, {" 7 ", 7}, {"-3", -3},   {"0x1F", 31}, {"0X00FEAD1D", 0xFEAD1D},
      {"true", {}}, {"", {}},   {"0x", {}}, {"12.5", {}}, {"1 2", {}},  {"0xG", {}}};
  for (const auto& c : cases) EXPECT_EQ(base::ParseWholeNumber(c.text), c.value) << c.text;
}

// Section and key names match without regard to case, blanks around keys and values are trimmed,
// and a surrounding pair of double or single quotes is removed. ReadBool returns the default when
// a value is no whole number, which is why flagWord gives back whatever its third argument is.
// 0x10 counts as true and 0 as false, and the port under SYSTEM never answers for SERVER.
TEST(IniFile, FollowsProfileFileRules) {
  TestProgramFolder folder;
  WriteFile(
      folder.SettingsFile(),
      "[server]\r\n  Port =  8080  \r\nip=\"10.0.0.5\"\r\n[SYSTEM]\nBrandString= 'Hi there' \n"
      "flagHex=0x10\nflagWord=true\nflagZero=0\nport=9999\n");
  const base::IniFile ini = base::ReadSettings();
  EXPECT_EQ(ini.ReadString("SERVER", "PORT", "80"), "8080");
  EXPECT_EQ(ini.ReadString("Server", "ip", ""), "10.0.0.5");
  EXPECT_EQ(ini.ReadString("system", "brandstring", ""), "Hi there");
  EXPECT_EQ(ini.ReadString("SYSTEM", "missing", "fallback"), "fallback");
  EXPECT_TRUE(ini.ReadBool("SYSTEM", "flagHex", false));
  EXPECT_TRUE(ini.ReadBool("SYSTEM", "flagWord", true));
  EXPECT_FALSE(ini.ReadBool("SYSTEM", "flagWord", false));
  EXPECT_FALSE(ini.ReadBool("SYSTEM", "flagZero", true));
  EXPECT_TRUE(ini.ReadBool("SYSTEM", "absent", true));
}

// A 3000-character value is cut to 2047 characters. A file that does not exist gives an IniFile
// whose Find returns no value rather than an error.
TEST(IniFile, CutsLongValuesAndReadsMissingFileAsEmpty) {
  TestProgramFolder folder;
  WriteFile(folder.SettingsFile(), "[S]\nk=" + std::string(3000, 'x') + "\n");
  EXPECT_EQ(base::ReadSettings().ReadString("S", "k", "").size(), 2047u);
  EXPECT_FALSE(base::IniFile(folder.Path() + "none.ini").Find("S", "k"));
}

// A file saved on Windows in windows-1252 is read as such; one that is valid UTF-8 as UTF-8.
TEST(IniFile, ReadsWindows1252AndUtf8Files) {
  // Each call rewrites the settings file and reads BrandString back. Text that is not valid UTF-8
  // is taken as windows-1252 and converted, so byte E9 becomes C3 A9 and byte 80 becomes E2 82 AC;
  // valid UTF-8 passes unchanged.
  TestProgramFolder folder;
  const auto brand = [&](const std::string& value) {
    WriteFile(folder.SettingsFile(), "[SYSTEM]\r\nBrandString=" + value + "\r\n");
    return base::ReadSettings().ReadString("SYSTEM", "BrandString", "");
  };
  const std::string e1252 = "\xE9", eUtf8 = "\xC3\xA9";
  EXPECT_EQ(brand("R" + e1252 + "ception \x80 5"), "R" + eUtf8 + "ception \xE2\x82\xAC 5");
  EXPECT_EQ(brand("R" + eUtf8 + "ception"), "R" + eUtf8 + "ception");
}

// Every descriptor that the process may open is in use, as in a server at its open-file limit.
class DescriptorsUsedUp {
 public:
  // Lowers the soft open-file limit to 64, then duplicates standard input until dup fails, so no
  // descriptor is left. The destructor closes them all and restores the saved limit, so the object
  // must be gone before later code opens files.
  DescriptorsUsedUp() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = 64;
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = dup(0)) >= 0;) used_.push_back(fd);
  }
  ~DescriptorsUsedUp() {
    for (const int fd : used_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> used_;
};

// A read that fails is that failure, named with its cause; only a missing file reads as empty.
TEST(IniFile, ReadThatFailsIsAnErrorAndAMissingFileGivesTheDefaults) {
  // The failure lambda runs a read and returns the FileReadError message, or the words no failure
  // if nothing throws. With descriptors used up, both ReadSettings and the data module's
  // constructor fail with the system's cause. Once the block ends, a data module reads the brand
  // again. Only after the directory is removed does ReadSettings give empty settings, and the
  // brand falls back to its default text.
  TestProgramFolder folder;
  folder.SetIni("SYSTEM", "BrandString", "Ours");
  const auto failure = [](const std::function<void()>& read) -> std::string {
    try {
      read();
    } catch (const base::FileReadError& error) {
      return error.what();
    }
    return "no failure";
  };
  {
    const DescriptorsUsedUp limit;
    EXPECT_EQ(failure([] { base::ReadSettings(); }),
              "Cannot read " + folder.SettingsFile() + ": Too many open files");
    EXPECT_NE(failure([] { TFeaturesDM session; }).find("Too many open files"), std::string::npos);
  }
  EXPECT_EQ(TFeaturesDM().BrandString, "Ours");

  std::filesystem::remove(folder.SettingsFile());
  std::filesystem::create_directory(folder.SettingsFile());  // an I/O failure even for root
  EXPECT_EQ(failure([] { base::ReadSettings(); }),
            "Cannot read " + folder.SettingsFile() + ": Is a directory");

  std::filesystem::remove(folder.SettingsFile());
  EXPECT_EQ(BrandStringSetting(base::ReadSettings()), "Welcome to Brimcade Call Recorder");
}

// Windows tools begin UTF-8 files with a byte-order mark; the first section stays readable, and
// the flag write keeps the mark where it was without adding a second section.
TEST(IniFile, SkipsAByteOrderMarkThatTheFlagWriteKeeps) {
  // The mark before the first section is skipped so that SYSTEM is found, and the flag write
  // changes the existing line behind the kept mark. In the second file the mark stays at the
  // start, and a new SYSTEM section is appended with LF endings like the file's own lines.
  TestProgramFolder folder;
  const std::string mark = "\xEF\xBB\xBF";
  WriteFile(folder.SettingsFile(),
            mark + "[SYSTEM]\r\nBrandString=R\xC3\xA9\r\nIsDecrypting=0\r\n");
  EXPECT_EQ(base::ReadSettings().ReadString("system", "BrandString", ""), "R\xC3\xA9");
  base::WriteIsDecrypting(true);
  EXPECT_EQ(ReadFile(folder.SettingsFile()),
            mark + "[SYSTEM]\r\nBrandString=R\xC3\xA9\r\nIsDecrypting=1\r\n");

  WriteFile(folder.SettingsFile(), mark + "[SERVER]\nport=8123\n");
  EXPECT_EQ(base::ReadSettings().ReadInteger("SERVER", "port", 80), 8123);
  base::WriteIsDecrypting(false);
  EXPECT_EQ(ReadFile(folder.SettingsFile()),
            mark + "[SERVER]\nport=8123\n[SYSTEM]\nIsDecrypting=0\n");
}

// Only the IsDecrypting line is rewritten, matched without regard to case or to blanks around the
// equals sign. It keeps its key spelling, loses the blanks and keeps its CRLF. The comment, the
// lone LF and the final line with no ending stay byte for byte.
TEST(WriteIsDecrypting, ChangesOnlyItsLineAndKeepsLineEndings) {
  TestProgramFolder folder;
  const std::string before =
      "; installation settings\r\n[SERVER]\r\nport=80\n[system]\r\nBrandString=x\r\n"
      "isdecrypting = 0\r\nBrandColour=clNavy\r\n[Column]\r\nN11=0";
  WriteFile(folder.SettingsFile(), before);
  base::WriteIsDecrypting(true);
  EXPECT_EQ(ReadFile(folder.SettingsFile()),
            "; installation settings\r\n[SERVER]\r\nport=80\n[system]\r\nBrandString=x\r\n"
            "isdecrypting=1\r\nBrandColour=clNavy\r\n[Column]\r\nN11=0");
  EXPECT_TRUE(base::ReadIsDecrypting());
  base::WriteIsDecrypting(false);
  EXPECT_FALSE(base::ReadIsDecrypting());
}

// E9 and A0 are not valid UTF-8 here. The write must leave them as raw bytes instead of converting
// the file, and ReadIsDecrypting still sees the new value.
TEST(WriteIsDecrypting, KeepsWindows1252BytesAsTheyAre) {
  TestProgramFolder folder;
  const std::string text = "[SYSTEM]\r\nBrandString=Caf\xE9\r\nIsDecrypting=";
  WriteFile(folder.SettingsFile(), text + "0\r\nBrandColour=clNavy\xA0\r\n");
  base::WriteIsDecrypting(true);
  EXPECT_EQ(ReadFile(folder.SettingsFile()), text + "1\r\nBrandColour=clNavy\xA0\r\n");
  EXPECT_TRUE(base::ReadIsDecrypting());
}

// A missing key goes after the last key of SYSTEM, before the blank line. A missing section is
// appended at the end, after a line ending is added to the unterminated last line. A missing file
// is created with CRLF endings.
TEST(WriteIsDecrypting, AddsTheKeyOrTheSection) {
  TestProgramFolder folder;
  WriteFile(folder.SettingsFile(), "[SYSTEM]\r\nBrandString=x\r\n\r\n[Column]\r\nN11=0\r\n");
  base::WriteIsDecrypting(true);
  EXPECT_EQ(ReadFile(folder.SettingsFile()),
            "[SYSTEM]\r\nBrandString=x\r\nIsDecrypting=1\r\n\r\n[Column]\r\nN11=0\r\n");

  WriteFile(folder.SettingsFile(), "[Column]\nN11=0");
  base::WriteIsDecrypting(true);
  EXPECT_EQ(ReadFile(folder.SettingsFile()), "[Column]\nN11=0\n[SYSTEM]\nIsDecrypting=1\n");

  std::filesystem::remove(folder.SettingsFile());
  base::WriteIsDecrypting(false);
  EXPECT_EQ(ReadFile(folder.SettingsFile()), "[SYSTEM]\r\nIsDecrypting=0\r\n");
}

// An editor that rewrites the file in place empties it first: the flag write waits for its
// text instead of writing back a file that holds only the flag.
TEST(WriteIsDecrypting, WaitsForTheTextOfAFileThatAnEditorEmptied) {
  // The file starts empty, as a truncating editor leaves it. The flag thread must not write yet.
  // The test then writes the real text and expects the flag to be added to it.
  TestProgramFolder folder;
  WriteFile(folder.SettingsFile(), "");
  std::thread flag([] { base::WriteIsDecrypting(true); });
  WriteFile(folder.SettingsFile(), "[SERVER]\r\nport=8080\r\n");
  flag.join();
  EXPECT_EQ(ReadFile(folder.SettingsFile()),
            "[SERVER]\r\nport=8080\r\n[SYSTEM]\r\nIsDecrypting=1\r\n");
}

// Another process of the program holds the lock beside the settings file while it replaces the
// file: the flag write waits for it and starts from what it wrote.
TEST(WriteIsDecrypting, TakesTurnsThroughTheLockFile) {
  // The test takes an exclusive flock on the .lock file beside the settings, as another process
  // would, and replaces the file by rename while holding it. The flag write must wait until close
  // releases the lock and then start from the new file. As a result, the brand reads new and only
  // the flag changes.
  TestProgramFolder folder;
  WriteFile(folder.SettingsFile(), "[SYSTEM]\r\nBrandString=old\r\nIsDecrypting=0\r\n");
  const int other = open((folder.SettingsFile() + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  std::atomic<bool> written = false;
  std::thread flag([&] {
    base::WriteIsDecrypting(true);
    written = true;
  });
  WriteFile(folder.SettingsFile() + ".new", "[SYSTEM]\r\nBrandString=new\r\nIsDecrypting=0\r\n");
  std::filesystem::rename(folder.SettingsFile() + ".new", folder.SettingsFile());
  EXPECT_FALSE(written);
  close(other);
  flag.join();
  EXPECT_EQ(ReadFile(folder.SettingsFile()), "[SYSTEM]\r\nBrandString=new\r\nIsDecrypting=1\r\n");
}

// Flag writes of this process and of another one, while an editor rewrites the file in place and
// by rename: no reading with text misses a key and none holds only the flag. Edits that a flag
// write undoes at the instant of its rename are counted by the editors' benchmark.
TEST(WriteIsDecrypting, ConcurrentWritesBetweenProcessesAndEditors) {
  // A forked child makes 300 flag writes from another process, while a thread here keeps writing
  // and a reader checks every snapshot. A snapshot is wrong when it holds some key but lacks the
  // port or the brand. An empty file between truncation and rewrite passes, but a partial or
  // flag-only file does not. The main thread makes 60 edits, alternating in-place writes and
  // renames.
  TestProgramFolder folder;
  const std::string keys = "[SERVER]\r\nport=8080\r\n[SYSTEM]\r\nIsDecrypting=0\r\nBrandString=";
  WriteFile(folder.SettingsFile(), keys + "start\r\n");
  const pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < 300; ++i) base::WriteIsDecrypting(i % 2 == 0);
    _exit(0);
  }
  std::atomic<bool> editing = true;
  std::atomic<int> flagWrites = 0, wrong = 0;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; editing; ++i, ++flagWrites) base::WriteIsDecrypting(i % 2 == 0);
  });
  threads.emplace_back([&] {
    while (editing) {
      const base::IniFile read = base::ReadSettings();
      const bool port = read.Find("SERVER", "port") == "8080";
      const bool brand = read.Find("SYSTEM", "BrandString").has_value();
      if ((port || brand || read.Find("SYSTEM", "IsDecrypting")) && !(port && brand)) ++wrong;
    }
  });
  for (int edit = 0; edit < 60; ++edit) {
    const std::string text = keys + "edit " + std::to_string(edit) + "\r\n";
    if (edit % 2 == 0) {
      WriteFile(folder.SettingsFile(), text);
    } else {
      WriteFile(folder.SettingsFile() + ".edit", text);
      std::filesystem::rename(folder.SettingsFile() + ".edit", folder.SettingsFile());
    }
    // flagWrites counts the writes finished by this process's thread. After each edit the loop
    // yields until two more have finished, so flag writes overlap every edit.
    for (const int seen = flagWrites; flagWrites < seen + 2;) std::this_thread::yield();
  }
  editing = false;
  for (auto& thread : threads) thread.join();
  int status = -1;
  // A status of 0 means the child exited normally with code 0.
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wrong, 0);
  const base::IniFile after = base::ReadSettings();
  EXPECT_EQ(after.Find("SERVER", "port"), "8080");
  EXPECT_TRUE(after.Find("SYSTEM", "BrandString"));
}

// Four threads flip the flag 50 times each, and whichever write ends last decides its value. The
// SERVER and brand lines must survive unchanged, so only the two full texts are accepted.
TEST(WriteIsDecrypting, ConcurrentWritersNeverLoseOtherLines) {
  TestProgramFolder folder;
  const std::string lines = "[SERVER]\r\nport=8080\r\n[SYSTEM]\r\nBrandString=x\r\n";
  WriteFile(folder.SettingsFile(), lines + "IsDecrypting=0\r\n");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 50; ++i) base::WriteIsDecrypting((i + t) % 2 == 0);
    });
  }
  for (auto& w : writers) w.join();
  const std::string after = ReadFile(folder.SettingsFile());
  EXPECT_TRUE(after == lines + "IsDecrypting=0\r\n" || after == lines + "IsDecrypting=1\r\n")
      << after;
}

// The settings name every key the server and the data module read, with IsDecrypting placed after
// BrandColour. While four threads flip the flag, three readers compare each snapshot with every
// expected value and require the flag to be 0 or 1. Another thread keeps constructing data
// modules, checking what they read and that each one connects.
TEST(WriteIsDecrypting, ConcurrentWritesWhileSessionsStartAndReadEverySetting) {
  TestProgramFolder folder;
  const std::vector<std::array<std::string, 3>> settings = {
      {"SERVER", "bound", "1"},
      {"SERVER", "ip", "127.0.0.1"},
      {"SERVER", "port", "8080"},
      {"Server", "Driver", "sqlite"},
      {"Server", "DatabaseName", "brimcade.db"},
      {"Server", "StoragePath", folder.Path() + "store/"},
      {"Server", "UseWindowsAuth", "0"},
      {"Server", "UserName", "operator"},
      {"Server", "Password", "secret"},
      {"Server", "HOST", "127.0.0.1\\BRIMCADESQL"},
      {"SYSTEM", "BrandString", "Brand"},
      {"SYSTEM", "BrandColour", "clNavy"},
      {"SYSTEM", "CodecKey", TestProgramFolder::kCodecKey},
      {"SYSTEM", "ArchivePassword", "archive"},
      {"Column", "N11", "0"},
      {"Column", "N21", "1"},
      {"Column", "N31", "0"},
      {"Column", "N41", "1"}};
  std::string ini;
  std::string section;
  // A section header is written whenever the name changes. Server and SERVER compare unequal here,
  // so both headers appear.
  for (const auto& [name, key, value] : settings) {
    if (name != section) ini += "[" + (section = name) + "]\r\n";
    ini += key + "=" + value + "\r\n";
    if (key == "BrandColour") ini += "IsDecrypting=0\r\n";
  }
  WriteFile(folder.SettingsFile(), ini);

  std::atomic<bool> writing = true;
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) base::WriteIsDecrypting((i + t) % 2 == 0);
    });
  }
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      do {
        const base::IniFile read = base::ReadSettings();
        for (const auto& [name, key, value] : settings)
          if (read.Find(name, key) != value) ++wrong;
        const auto flag = read.Find("SYSTEM", "IsDecrypting");
        if (flag != "0" && flag != "1") ++wrong;
      } while (writing);
    });
  }
  threads.emplace_back([&] {
    do {
      TFeaturesDM session;
      if (session.BrandString != "Brand" || session.BrandColour != "clNavy" ||
          session.StoragePath != folder.Path() + "store/" || session.N11 || !session.N21 ||
          session.N31 || !session.N41 || !session.MSConnection1.Connected())
        ++wrong;
    } while (writing);
  });
  // Only the writer threads are joined first. Setting writing to false then lets the do-while
  // readers, which have each checked at least once, finish their round and stop.
  for (int t = 0; t < 4; ++t) threads[t].join();
  writing = false;
  for (size_t t = 4; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
