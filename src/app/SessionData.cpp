/*
 * Builds one session's data module. It reads the settings once, hands the codec key to the codec
 * library when that library loads, and copies the session's settings. It then opens the session's
 * own database connection and reads the log switch from the database. A connection that fails is
 * logged, and the module stays in use without one.
 */
#include "app/SessionData.h"

#include <array>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "base/DailyLog.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"
#include "recordings/CodecLibrary.h"

namespace {

constexpr int kResetAfterKey = -1;

// CodecKey: four 32-bit words, decimal or "0x" hexadecimal, separated by commas.
std::optional<std::array<int32_t, 4>> ParseCodecKey(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::array<int32_t, 4> words{};
  std::istringstream parts(*text);
  std::string part;
  size_t count = 0;
  while (std::getline(parts, part, ',')) {
    const auto value = base::ParseWholeNumber(part);
    // A fifth word, an empty or non-numeric part, or a value outside INT32_MIN..UINT32_MAX rejects
    // the whole key.
    if (count == words.size() || !value || *value < INT32_MIN || *value > UINT32_MAX) {
      return std::nullopt;
    }
    // Values above INT32_MAX keep their bit pattern, so 0xFFFFFFFF is stored as -1.
    words[count++] = static_cast<int32_t>(static_cast<uint32_t>(*value));
  }
  if (count != words.size()) return std::nullopt;
  return words;
}

db::ConnectionSettings ReadConnectionSettings(const base::IniFile& ini) {
  db::ConnectionSettings settings;
  const std::string driver = ini.ReadString("Server", "Driver", "odbc");
  // Only the exact, case-sensitive value "sqlite" selects SQLite; any other value, "SQLite"
  // included, selects ODBC.
  settings.engine = driver == "sqlite" ? db::Engine::Sqlite : db::Engine::Odbc;
  settings.windowsAuth = ini.ReadBool("Server", "UseWindowsAuth", false);
  settings.userName = ini.ReadString("Server", "UserName", "sa");
  settings.password = ini.ReadString("Server", "Password", "");
  settings.database = ini.ReadString("Server", "DatabaseName", "brimcade");
  settings.host = ini.ReadString("Server", "HOST", "127.0.0.1\\BRIMCADESQL");
  settings.odbcDriver = ini.ReadString("Server", "OdbcDriver", "FreeTDS");
  // A relative SQLite database lies under the program folder: "calls.db" becomes ProgramFolder() +
  // "calls.db".
  if (settings.engine == db::Engine::Sqlite &&
      std::filesystem::path(settings.database).is_relative()) {
    settings.database = base::ProgramFolder() + settings.database;
  }
  return settings;
}

}  // namespace

std::string BrandStringSetting(const base::IniFile& ini) {
  return ini.ReadString("SYSTEM", "BrandString", "Welcome to Brimcade Call Recorder");
}

// Settings that cannot be read end the module's start (base::FileReadError), so that no session
// keeps the defaults in their place.
TFeaturesDM::TFeaturesDM() {
  const base::IniFile ini = base::ReadSettings();
  // The key is handed before the connection opens, and only when the library loaded.
  if (recordings::LoadCodecLibrary()) HandCodecKey(ini);
  try {
    DataModuleCreate(ini);
  } catch (const std::exception& e) {
    // The session goes on without a connection; its statements fail later where they run.
    std::cerr << "Database connection failed: " << e.what() << std::endl;
  }
}

TFeaturesDM::~TFeaturesDM() = default;

void TFeaturesDM::HandCodecKey(const base::IniFile& ini) {
  const auto key = ParseCodecKey(ini.Find("SYSTEM", "CodecKey"));
  if (!key) return;
  const auto& codec = recordings::Codec();
  std::string folder = base::ProgramFolder();
  // Holding the conversion lock keeps any conversion from running while the key is set and the
  // codec is reset.
  std::lock_guard<std::mutex> guard(recordings::ConversionLock());
  codec.ServiceCall("EncryptionKey", (*key)[0], (*key)[1], (*key)[2], (*key)[3], folder.data(), 0,
                    0, 0);
  codec.CELP_V64_PCM(nullptr, nullptr, nullptr, nullptr, nullptr, kResetAfterKey, 0);
  codecAvailable_ = true;
}

void TFeaturesDM::DataModuleCreate(const base::IniFile& ini) {
  StoragePath = ini.ReadString("Server", "StoragePath", base::ProgramFolder() + "VR/files/");
  BrandString = BrandStringSetting(ini);
  BrandColour = ini.ReadString("SYSTEM", "BrandColour", "0x00FEAD1D");
  N11 = ini.ReadBool("Column", "N11", true);
  N21 = ini.ReadBool("Column", "N21", true);
  N31 = ini.ReadBool("Column", "N31", true);
  N41 = ini.ReadBool("Column", "N41", true);
  // When Open throws, the constructor catches it and NoLogs below is never assigned, so it keeps
  // its default false and file logging stays on.
  MSConnection1.Open(ReadConnectionSettings(ini));

  // The daily log is on only while tbl_system holds blNoLogs = 0.
  try {
    const auto value = base::ParseWholeNumber(
        GetQueryValue("1", "r", "select value as r from tbl_system where field like 'blNoLogs'"));
    // With the fallback "1", a missing row turns logs off; so does a value that does not parse or
    // any value other than 0.
    NoLogs = !value || *value != 0;
  } catch (...) {
    NoLogs = true;
  }
}

void TFeaturesDM::WriteLog(const std::string& message) {
  base::DebugOutput(message);
  if (!NoLogs) base::AppendLogLine(message);
}
