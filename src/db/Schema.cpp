#include "db/Schema.h"

#include <soci/soci.h>

#include <array>

namespace db {
namespace {

// SQL Server compares the recorder's DDI, extension and number columns ignoring trailing blanks
// (its CHAR columns are padded); RTRIM gives SQLite the same equality, so user filters and DDI
// grants admit the same calls on both engines. The collation sits on the columns because a
// comparison takes its left operand's collation, and the recorder's statements put either side
// first.
//
// SQL Server also ignores letter case; NOCASE, which the program's connections make ignore
// trailing blanks too, gives that to the call direction, so 'i' and 'I ' are incoming calls.
//
// Text columns are declared with a size, as on SQL Server: ODBC drivers report an unsized text
// column as unbounded, and reading one then costs a buffer of the client library's maximum.
constexpr std::array kStatements = {
    R"(create table if not exists tblvrcalls (
  record_id integer primary key,
  calldate varchar(255),
  calltime integer,
  destcli varchar(255) collate rtrim,
  callercli varchar(255) collate rtrim,
  duration integer,
  direction varchar(255) collate nocase,
  vrfilename varchar(255),
  callrecordid varchar(255),
  calltag varchar(255),
  agent_id varchar(255) collate rtrim,
  trunk integer))",
    "create index if not exists ix_tblvrcalls_destcli on tblvrcalls (destcli)",
    // The call search: one covers the filters of a date range per extension, the other walks
    // each extension's calls from the newest.
    "create index if not exists ix_tblvrcalls_search on tblvrcalls (agent_id, calldate, "
    "callercli, destcli, direction, duration)",
    "create index if not exists ix_tblvrcalls_newest on tblvrcalls (agent_id, record_id, "
    "calldate, callercli, destcli, direction, duration)",
    // The dashboard's figures read all they need of a day's calls from this one index.
    "create index if not exists ix_tblvrcalls_dashboard on tblvrcalls "
    "(calldate, agent_id, destcli, direction, duration)",

    R"(create table if not exists tbl_login (
  id integer primary key,
  name varchar(255),
  pass varchar(255),
  usertype integer))",
    "create index if not exists ix_tbl_login_name on tbl_login (name)",

    R"(create table if not exists tbl_user_extensions (
  id integer,
  extno varchar(255) collate rtrim))",
    "create index if not exists ix_tbl_user_extensions_id on tbl_user_extensions (id, extno)",

    "create table if not exists tbl_vrddi (ddi varchar(255) collate rtrim)",
    "create index if not exists ix_tbl_vrddi_ddi on tbl_vrddi (ddi)",

    R"(create table if not exists tbl_userddi (
  id integer,
  ddi varchar(255) collate rtrim))",
    "create index if not exists ix_tbl_userddi_id on tbl_userddi (id, ddi)",

    R"(create table if not exists tbl_ddi (
  ddi varchar(255) collate rtrim,
  ddiname varchar(255)))",
    "create index if not exists ix_tbl_ddi_lookup on tbl_ddi (ddi, ddiname)",

    R"(create table if not exists tbl_extensions (
  extno varchar(255) collate rtrim,
  username varchar(255)))",
    "create index if not exists ix_tbl_extensions_lookup on tbl_extensions (extno, username)",

    R"(create table if not exists tbl_customers (
  customer_id integer primary key,
  company_name varchar(255)))",

    R"(create table if not exists tbl_customer_contact (
  customer_id integer,
  contactname varchar(255),
  contact_number varchar(255) collate rtrim))",
    "create index if not exists ix_tbl_customer_contact_lookup on tbl_customer_contact "
    "(contact_number, customer_id, contactname)",

    R"(create table if not exists tbl_audit (
  record_id integer,
  userid integer,
  auditdate varchar(255),
  audittype integer))",

    R"(create table if not exists tbl_system (
  field varchar(255),
  value varchar(255)))",

    // The lines calls come in and go out on, and what was made of a call afterwards: its
    // evaluation (result and score, with the agent and length of the call evaluated) and the
    // customer's feedback, each dated for the reports.
    R"(create table if not exists tbl_trunks (
  trunk integer primary key,
  trunkname varchar(255)))",
    R"(create table if not exists tbl_call_results (
  record_id integer primary key,
  evaldate varchar(255),
  agent_id varchar(255) collate rtrim,
  result varchar(255),
  score integer,
  duration integer))",
    R"(create table if not exists tbl_feedback (
  record_id integer primary key,
  feedbackdate varchar(255),
  rating integer,
  comments varchar(255)))",
    "create index if not exists ix_tbl_feedback_feedbackdate on tbl_feedback (feedbackdate)",
};

}  // namespace

void CreateSchema(Connection& connection) {
  try {
    soci::session& session = connection.Session();
    soci::transaction transaction(session);
    for (const char* statement : kStatements) session << statement;
    transaction.commit();
  } catch (const soci::soci_error& error) {
    throw Error(error.what());
  }
}

}  // namespace db
