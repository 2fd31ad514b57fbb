#include <cstdint>
#include <stdexcept>
#include <string>

#include "app/SessionData.h"
#include "base/Settings.h"
#include "base/Text.h"

namespace {

constexpr const char* kNullConversion = "Could not convert a null value into text";

// The common read of the field helpers: a null value, a result without rows, an unknown field
// and a closed query all fail.
std::string ReadField(const std::string& field, const db::Query& dataset) {
  std::optional<std::string> value = dataset.FieldValue(field);
  if (!value) throw db::Error(kNullConversion);
  return base::Trimmed(*value);
}

int32_t ToInt32(const std::string& text) {
  std::optional<int64_t> number = base::ParseWholeNumber(text);
  if (!number || *number < INT32_MIN || *number > INT32_MAX) {
    throw std::runtime_error("'" + text + "' is not a valid integer value");
  }
  return static_cast<int32_t>(*number);
}

std::string TwoDigits(int64_t number) {
  return (number < 10 ? "0" : "") + std::to_string(number);
}

// Opens pgVal on the statement and logs the statement alone when that fails; the caller's read
// of the closed query then reports the failure in its own way.
void OpenValueQuery(TFeaturesDM& dm, const std::string& statement, const db::Params& params) {
  try {
    dm.pgVal.Close();
    dm.pgVal.SetSQL(statement);
    dm.pgVal.Open(params);
    dm.pgVal.First();
  } catch (const std::exception&) {
    dm.WriteLog(statement);
  }
}

}  // namespace

// A null value gives empty text without a failure being thrown: grid fillers read every field of
// every row, and many are null.
std::string TFeaturesDM::GetFieldText(const std::string& field, const db::Query& dataset) {
  try {
    const std::optional<std::string> value = dataset.FieldValue(field);
    return value ? base::Trimmed(*value) : "";
  } catch (const db::Error&) {
    return "";
  }
}

int32_t TFeaturesDM::GetFieldInt(const std::string& field, const db::Query& dataset) {
  const std::string text = GetFieldText(field, dataset);
  return text.empty() ? 0 : ToInt32(text);
}

std::string TFeaturesDM::GetFieldTextOr0(const std::string& field, const db::Query& dataset) {
  std::string value;
  try {
    value = ReadField(field, dataset);
  } catch (const db::Error& error) {
    WriteLog(error.what());
  }
  return value.empty() ? "0" : value;
}

std::string TFeaturesDM::GetQueryValue(const std::string& fallback, const std::string& field,
                                       const std::string& statement, const db::Params& params) {
  OpenValueQuery(*this, statement, params);
  std::string value;
  try {
    value = ReadField(field, pgVal);
  } catch (const db::Error& error) {
    WriteLog(field + " Error " + error.what() + "  --" + statement);
  }
  pgVal.Close();
  return value.empty() ? fallback : value;
}

std::string TFeaturesDM::QueryFieldText(const std::string& statement, const std::string& field,
                                        const db::Params& params) {
  OpenValueQuery(*this, statement, params);
  std::string value = GetFieldText(field, pgVal);
  pgVal.Close();
  return value;
}

void TFeaturesDM::ExecQuery(const std::string& statement, const db::Params& params) {
  try {
    pgVal.Close();
    pgVal.SetSQL(statement);
    pgVal.ExecSQL(params);
    pgVal.Close();
  } catch (const std::exception& error) {
    WriteLog(std::string(" Error ") + error.what() + "  --" + statement);
  }
}

bool TFeaturesDM::FillComboFromQuery(const std::string& statement,
                                     std::vector<std::string>& items) {
  items.clear();
  q1.Close();
  q1.SetSQL(statement);
  q1.Open();
  const bool hadRows = q1.RecordCount() > 0;
  for (int row = 0; row < q1.RecordCount(); ++row) {
    std::string value = GetFieldText("f1", q1);
    if (value != "0") items.push_back(std::move(value));
    q1.Next();
  }
  q1.Close();
  q1.SetSQL("");
  return hadRows;
}

// Values of one character are listed too: a report's filter may test single-letter codes
// (a call direction, for one), and a value that is not offered can never be ticked.
void TFeaturesDM::FillCheckListFromQuery(const std::string& statement,
                                         std::vector<web::CheckListItem>& items,
                                         const std::string& tickField, bool useTicks) {
  items.clear();
  q1.Close();
  q1.SetSQL(statement);
  q1.Open();
  for (int row = 0; row < q1.RecordCount(); ++row) {
    std::string value = GetFieldText("val", q1);
    if (!value.empty()) {
      items.push_back({std::move(value), false});
      if (useTicks) items.back().checked = GetFieldInt(tickField, q1) > 0;
    }
    q1.Next();
  }
  q1.Close();
}

// A negative number of seconds is shown as the duration of its size with a leading minus.
std::string TFeaturesDM::FormatDuration(int32_t seconds, int mode) {
  if (mode != 0 && mode != 1) return "";
  const int64_t size = seconds < 0 ? -static_cast<int64_t>(seconds) : seconds;
  const std::string sign = seconds < 0 ? "-" : "";
  const std::string hoursMinutes = TwoDigits(size / 3600) + ":" + TwoDigits(size % 3600 / 60);
  if (mode == 1) return sign + hoursMinutes;
  return sign + hoursMinutes + ":" + TwoDigits(size % 60);
}
