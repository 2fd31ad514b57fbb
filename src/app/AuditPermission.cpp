#include <stdexcept>
#include <string>

#include "app/SessionData.h"
#include "base/Settings.h"

// The record id and the user id are bound, never spliced, although both come from the system's
// own state: the statement stays safe whatever those texts hold.
void TFeaturesDM::AddAudit(const std::string& recordId, int auditType) {
  const std::string statement =
      "INSERT INTO tbl_audit(record_id, userid,  auditdate,audittype)VALUES (:record_id, "
      ":userid, " +
      Sql().Now() + "," + std::to_string(auditType) + ");";
  ExecQuery(statement, {{"record_id", recordId}, {"userid", UserId}});
}

// A count that cannot be read fails to the caller: a restricted DDI is never let through by a
// statement that did not run. A NULL grant is left out: it would make `not in` unknown for every
// DDI, and so open them all.
bool TFeaturesDM::IsDdiAllowed(const std::string& ddi) {
  const std::string count = QueryFieldText(
      "select count(*) as a from tbl_vrddi where ddi=:ddi and ddi not in (select ddi from "
      "tbl_userddi where id=:userid and ddi is not null)",
      "a", {{"ddi", ddi}, {"userid", UserId}});
  const std::optional<int64_t> number = base::ParseWholeNumber(count);
  if (!number) throw std::runtime_error("'" + count + "' is not a valid integer value");
  return *number == 0;
}

bool TFeaturesDM::RequireAdministrator() {
  if (UserType != 0) return false;
  if (ShowMessage) ShowMessage("This feature can be used only by administrator.");
  return true;
}
