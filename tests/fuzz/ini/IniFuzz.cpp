// Reads any bytes as a settings file, then writes IsDecrypting into it the way the play handlers
// do. Afterwards the flag reads as written and every other setting reads as it did before.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/Settings.h"
#include "base/TextEncoding.h"

namespace {

struct Name {
  const char* section;
  const char* key;
};

// The settings the system reads, and names near them that a file may hold.
const Name kNames[] = {{"SERVER", "bound"},
                       {"SERVER", "ip"},
                       {"SERVER", "port"},
                       {"Server", "StoragePath"},
                       {"Server", "UseWindowsAuth"},
                       {"Server", "UserName"},
                       {"Server", "Password"},
                       {"Server", "DatabaseName"},
                       {"Server", "HOST"},
                       {"Server", "Driver"},
                       {"SYSTEM", "BrandString"},
                       {"SYSTEM", "BrandColour"},
                       {"SYSTEM", "CodecKey"},
                       {"SYSTEM", "ArchivePassword"},
                       {"Column", "N11"},
                       {"Column", "N41"},
                       {"", "orphan"},
                       {"system", "isdecrypting2"}};
const char* const kSections[] = {"SERVER", "Server", "SYSTEM", "Column", ""};

struct Reading {
  std::vector<std::optional<std::string>> values;
  std::vector<int64_t> numbers;
  std::vector<std::vector<std::string>> sections;
};

Reading Read(const std::string& path) {
  const base::IniFile ini(path);
  Reading reading;
  for (const Name& name : kNames) {
    reading.values.push_back(ini.Find(name.section, name.key));
    reading.numbers.push_back(ini.ReadInteger(name.section, name.key, -7));
  }
  for (const char* section : kSections) reading.sections.push_back(ini.ReadSection(section));
  return reading;
}

// The key names of a section without IsDecrypting, which the write may add.
std::vector<std::string> WithoutFlag(std::vector<std::string> keys) {
  std::erase_if(keys, [](const std::string& key) {
    return key.size() == 12 && std::equal(key.begin(), key.end(), "isdecrypting",
                                          [](char a, char b) { return std::tolower(a) == b; });
  });
  return keys;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // an empty file is one being rewritten: the write waits for its text
  static const fuzz::ScratchFolder folder;
  const std::string path = folder.path + "Brimcade.ini";
  fuzz::WriteBytes(path, data, size);
  const Reading before = Read(path);

  const bool flag = size % 2 == 0;
  base::WriteIniValue(path, "SYSTEM", "IsDecrypting", flag ? "1" : "0");
  const base::IniFile after(path);
  if (after.Find("SYSTEM", "IsDecrypting") != (flag ? "1" : "0")) std::abort();
  if (after.ReadBool("SYSTEM", "IsDecrypting", !flag) != flag) std::abort();

  // A write that replaces a flag line holding the file's only bytes that are not UTF-8 turns
  // the file into UTF-8, and its other values then read as UTF-8 too.
  const std::string written = FileBytes(path);
  if (!base::IsUtf8({reinterpret_cast<const char*>(data), size}) && base::IsUtf8(written)) {
    return 0;
  }
  const Reading again = Read(path);
  if (again.values != before.values || again.numbers != before.numbers) std::abort();
  for (size_t i = 0; i < before.sections.size(); ++i) {
    if (WithoutFlag(again.sections[i]) != WithoutFlag(before.sections[i])) std::abort();
  }
  return 0;
}
