#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <thread>

#include "TestProgramFolder.h"
#include "app/SessionData.h"
#include "base/Settings.h"

namespace {

using testsupport::ReadFile;
using testsupport::TestProgramFolder;
using testsupport::WriteFile;

TEST(ParseWholeNumber, AcceptsDecimalAndHexOnly) {
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"0", 0},     {"42", 42}, {" 7 ", 7}, {"-3", -3},   {"0x1F", 31}, {"0X00FEAD1D", 0xFEAD1D},
      {"true", {}}, {"", {}},   {"0x", {}}, {"12.5", {}}, {"1 2", {}},  {"0xG", {}}};
  for (const auto& c : cases) EXPECT_EQ(base::ParseWholeNumber(c.text), c.value) << c.text;
}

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

TEST(IniFile, CutsLongValuesAndReadsMissingFileAsEmpty) {
  TestProgramFolder folder;
  WriteFile(folder.SettingsFile(), "[S]\nk=" + std::string(3000, 'x') + "\n");
  EXPECT_EQ(base::ReadSettings().ReadString("S", "k", "").size(), 2047u);
  EXPECT_FALSE(base::IniFile(folder.Path() + "none.ini").Find("S", "k"));
}

// A file saved on Windows in windows-1252 is read as such; one that is valid UTF-8 as UTF-8.
TEST(IniFile, ReadsWindows1252AndUtf8Files) {
  TestProgramFolder folder;
  const auto brand = [&](const std::string& value) {
    WriteFile(folder.SettingsFile(), "[SYSTEM]\r\nBrandString=" + value + "\r\n");
    return base::ReadSettings().ReadString("SYSTEM", "BrandString", "");
  };
  const std::string e1252 = "\xE9", eUtf8 = "\xC3\xA9";
  EXPECT_EQ(brand("R" + e1252 + "ception \x80 5"), "R" + eUtf8 + "ception \xE2\x82\xAC 5");
  EXPECT_EQ(brand("R" + eUtf8 + "ception"), "R" + eUtf8 + "ception");
}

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

TEST(WriteIsDecrypting, KeepsWindows1252BytesAsTheyAre) {
  TestProgramFolder folder;
  const std::string text = "[SYSTEM]\r\nBrandString=Caf\xE9\r\nIsDecrypting=";
  WriteFile(folder.SettingsFile(), text + "0\r\nBrandColour=clNavy\xA0\r\n");
  base::WriteIsDecrypting(true);
  EXPECT_EQ(ReadFile(folder.SettingsFile()), text + "1\r\nBrandColour=clNavy\xA0\r\n");
  EXPECT_TRUE(base::ReadIsDecrypting());
}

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
  for (int t = 0; t < 4; ++t) threads[t].join();
  writing = false;
  for (size_t t = 4; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
