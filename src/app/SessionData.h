#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/Database.h"
#include "recordings/ConversionLog.h"
#include "recordings/RunProgram.h"
#include "web/CheckListItem.h"

namespace base {
class IniFile;
}

// The welcome caption of the login page, from the settings.
std::string BrandStringSetting(const base::IniFile& ini);

// The session's data module: its settings, its own database connection and queries, and the
// session state that the pages share.
class TFeaturesDM {
 public:
  TFeaturesDM();
  ~TFeaturesDM();
  TFeaturesDM(const TFeaturesDM&) = delete;
  TFeaturesDM& operator=(const TFeaturesDM&) = delete;

  // Session state, in the order the module declares it.
  bool NoLogs = false;
  std::string UserId;
  std::string BrandString;
  std::string BrandColour;
  std::string UserFilter;
  int32_t UserType = 0;
  bool N41 = false;
  bool N31 = false;
  bool N21 = false;
  bool N11 = false;
  std::string StoragePath;

  db::Connection MSConnection1;
  db::Query q{MSConnection1};       // report statements
  db::Query q1{MSConnection1};      // list filling
  db::Query pgVal{MSConnection1};   // single values and statements without result
  db::Query qDash1{MSConnection1};  // dashboard figures
  db::Query qCalls{MSConnection1};  // call lists
  const db::Dialect& Sql() const { return MSConnection1.Sql(); }

  // True when this module handed the key to the codec library (library loaded, key usable).
  bool CodecAvailable() const { return codecAvailable_; }

  // The session's message box (browser alerts). The web layer connects it; until then a
  // message goes nowhere.
  std::function<void(const std::string&)> ShowMessage;

  // Query and field helpers.
  std::string GetFieldText(const std::string& field, const db::Query& dataset);
  int32_t GetFieldInt(const std::string& field, const db::Query& dataset);
  std::string GetFieldTextOr0(const std::string& field, const db::Query& dataset);
  std::string GetQueryValue(const std::string& fallback, const std::string& field,
                            const std::string& statement, const db::Params& params = {});
  std::string QueryFieldText(const std::string& statement, const std::string& field,
                             const db::Params& params = {});
  void ExecQuery(const std::string& statement, const db::Params& params = {});
  bool FillComboFromQuery(const std::string& statement, std::vector<std::string>& items);
  void FillCheckListFromQuery(const std::string& statement, std::vector<web::CheckListItem>& items,
                              const std::string& tickField, bool useTicks);
  static std::string FormatDuration(int32_t seconds, int mode);

  // Daily log.
  void WriteLog(const std::string& message);

  // Audit and permission.
  static constexpr int AuditPlayed = 1;
  static constexpr int AuditRefused = 3;
  void AddAudit(const std::string& recordId, int auditType);
  bool IsDdiAllowed(const std::string& ddi);
  bool RequireAdministrator();

  // Recording conversions.
  void ConvertRecording(const std::string& source, const std::string& target);
  void ConvertContainerFile(const std::string& source, const std::string& target);
  int32_t RunProgram(const std::string& program, const std::optional<std::string>& parameters,
                     const recordings::RunOptions& options);
  void ExtractArchivedRecording(const std::string& storedName, const std::string& target);

 private:
  void DataModuleCreate(const base::IniFile& ini);
  void HandCodecKey(const base::IniFile& ini);
  recordings::LogLine Logger();  // lines go through WriteLog

  bool codecAvailable_ = false;
};
