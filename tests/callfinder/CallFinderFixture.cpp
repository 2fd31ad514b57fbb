/*
 * Seeds a test database with users, extensions, DDIs, customers and calls, then drives a web
 * session by posting form values the way a browser would. SetUp points the program folder at ODBC
 * when the test parameter asks for it, runs the fixture statements in order and registers the
 * pages. LogIn builds a fresh session and its current-session scope, shows the login page and
 * posts the credentials. Post hands values to the active page, turns a thrown exception into a
 * session message, keeps the outcome and returns the alerts. Page and ListedIds read results back
 * from the active call finder.
 */
#include "CallFinderFixture.h"

#include "pages/PageRegistry.h"
#include "pages/login/LoginPage.h"

namespace cftest {
namespace {

// Record ids: 11-14 the date boundaries (March 2020), 20-27 times of day (1 April), 30-33
// durations (2 April), 40-49 directions, DDIs, customers and users (3 April), 50-55 call tags
// (4 April), 60-63 today, 1001-1230 the row cap (1 May).
constexpr const char* kFixture[] = {
    "insert into tbl_login(id, name, pass, usertype) values (1, 'admin', 'admin', 1),"
    "(2, 'agent', 'agent', 2), (3, 'listener', 'listener', 3), (4, 'all', 'all', 2)",
    "insert into tbl_user_extensions(id, extno) values (1, '201'), (1, '202'), (1, '203'),"
    "(2, '201'), (2, '202'), (3, '203'), (4, '201'), (4, '202'), (4, '203'), (4, '204')",
    "insert into tbl_extensions(extno, username) values ('201', 'Alicia'), ('201', 'Alice'),"
    "('202', 'Bob'), ('203', 'Cara'), ('204', 'Dan')",
    "insert into tbl_ddi(ddi, ddiname) values ('0300', 'Sales'), ('0300', 'Sales Dup'),"
    "('0400', 'Support'), ('0100', 'Private'), ('0200', 'Board')",
    "insert into tbl_vrddi(ddi) values ('0100'), ('0200'), (null)",
    "insert into tbl_userddi(id, ddi) values (2, '0100'), (2, null), (3, null)",
    "insert into tbl_customers(customer_id, company_name) values (1, 'Acme'), (2, 'Beta'), "
    "(3, 'Gamma')",
    "insert into tbl_customer_contact(customer_id, contactname, contact_number) values"
    "(1, 'Ann', '555111'), (2, 'Bob', '555111'), (2, 'Cy', '555222'), (9, 'Ghost', '555111')",
    "insert into tblvrcalls(record_id, calldate, calltime, destcli, callercli, duration, "
    "direction, vrfilename, callrecordid, calltag, agent_id) values"
    "(10, '2020-02-29', 36000, '777', '201', 60, 'O', 'f', 'r10.wav', null, '201'),"
    "(11, '2020-03-01', 36000, '777', '201', 60, 'O', 'f', 'r11.wav', null, '201'),"
    "(12, '2020-03-03', 36000, '777', '201', 60, 'O', 'f', 'r12.wav', null, '201'),"
    "(13, '2020-03-05', 36000, '777', '201', 60, 'O', 'f', 'r13.wav', null, '201'),"
    "(14, '2020-03-06', 36000, '777', '201', 60, 'O', 'f', 'r14.wav', null, '201'),"
    "(20, '2020-04-01', 0, '777', '202', 60, 'O', 'f', 'r20.wav', null, '202'),"
    "(21, '2020-04-01', 1, '777', '202', 60, 'O', 'f', 'r21.wav', null, '202'),"
    "(22, '2020-04-01', 28799, '777', '202', 60, 'O', 'f', 'r22.wav', null, '202'),"
    "(23, '2020-04-01', 28800, '777', '202', 60, 'O', 'f', 'r23.wav', null, '202'),"
    "(24, '2020-04-01', 85536, '777', '202', 60, 'O', 'f', 'r24.wav', null, '202'),"
    "(25, '2020-04-01', 85537, '777', '202', 60, 'O', 'f', 'r25.wav', null, '202'),"
    "(26, '2020-04-01', 85800, '777', '202', 60, 'O', 'f', 'r26.wav', null, '202'),"
    "(27, '2020-04-01', 86399, '777', '202', 60, 'O', 'f', 'r27.wav', null, '202'),"
    "(30, '2020-04-02', 36000, '777', '202', 0, 'O', 'f', 'r30.wav', null, '202'),"
    "(31, '2020-04-02', 36000, '777', '202', 86399, 'O', 'f', 'r31.wav', null, '202'),"
    "(32, '2020-04-02', 36000, '777', '202', 86400, 'O', 'f', 'r32.wav', null, '202'),"
    "(33, '2020-04-02', null, '777', '202', 5, 'O', '', 'r33.wav', null, '202'),"
    "(40, '2020-04-03', 36000, '0300', '555111', 60, 'I', 'f', 'r40.wav', null, '201'),"
    "(41, '2020-04-03', 36000, '0400', '555222', 65, 'I', 'in\\2020', 'r41.wav', 'Sale', '202'),"
    "(42, '2020-04-03', 36000, '0100', '555111', 60, 'I', 'f', 'r42.wav', null, '201'),"
    "(43, '2020-04-03', 36000, '0200', '555111', 60, 'I', 'f', 'r43.wav', null, '201'),"
    "(44, '2020-04-03', 36000, '0300', '201', 60, 'O', 'f', 'r44.wav', null, '201'),"
    "(45, '2020-04-03', 3723, '777', '202', 7384, '', 'f', 'r45.wav', null, '202'),"
    "(47, '2020-04-03', 36000, '0999', '555333', 60, 'I', 'f', 'r47.wav', null, '203'),"
    "(48, '2020-04-03', 36000, '0999', '555333', 60, 'I', 'f', 'r48.wav', null, '205'),"
    "(49, '2020-04-03', 36000, '0200', '555333', 60, 'I', 'f', 'r49.wav', null, '203'),"
    "(50, '2020-04-04', 36000, '777', '202', 60, 'O', 'f', 'r50.wav', '50% off', '202'),"
    "(51, '2020-04-04', 36000, '777', '202', 60, 'O', 'f', 'r51.wav', '500 off', '202'),"
    "(52, '2020-04-04', 36000, '777', '202', 60, 'O', 'f', 'r52.wav', 'a  b', '202'),"
    "(53, '2020-04-04', 36000, '777', '202', 60, 'O', 'f', 'r53.wav', 'a b', '202'),"
    "(54, '2020-04-04', 36000, '777', '202', 60, 'O', 'f', 'r54.wav', '5_0', '202'),"
    "(55, '2020-04-04', 36000, '777', '202', 60, 'O', 'f', 'r55.wav', null, '202')",
    "insert into tblvrcalls(record_id, calldate, calltime, destcli, callercli, duration, "
    "direction, vrfilename, callrecordid, calltag, agent_id) values"
    "(60, date('now','localtime'), 36000, '777', '201', 60, 'O', 'f', 'r60.wav', null, '201'),"
    "(61, date('now','localtime'), 36000, '0300', '555', 60, 'I', 'f', 'r61.wav', null, '202'),"
    "(62, date('now','localtime'), 36000, '777', '203', 60, 'O', 'f', 'r62.wav', null, '203'),"
    "(63, date('now','localtime'), 36000, '0200', '555', 60, 'I', 'f', 'r63.wav', null, '201')",
    "with recursive n(i) as (select 1001 union all select i + 1 from n where i < 1230) "
    "insert into tblvrcalls(record_id, calldate, calltime, destcli, callercli, duration, "
    "direction, vrfilename, callrecordid, calltag, agent_id) select i, '2020-05-01', 36000, "
    "'777', '201', 30, 'O', 'cap', 'r' || i || '.wav', null, '201' from n",
    // Two calls of the cap with four rows each (two contacts, a DDI listed twice); the second
    // straddles the 200th row.
    "update tblvrcalls set direction = 'I', destcli = '0300', callercli = '555111' "
    "where record_id in (1225, 1034)",
};

}  // namespace

// For the ODBC backend, the Server section of the ini names the odbc driver, the SQLite3 ODBC
// driver and the folder's own database file, so both backends read the same seeded data.
void CallFinderTest::SetUp() {
  if (GetParam() == dbtest::Backend::Odbc) {
    folder.SetIni("Server", "Driver", "odbc");
    folder.SetIni("Server", "OdbcDriver", "SQLite3");
    folder.SetIni("Server", "DatabaseName", folder.Database());
  }
  // Order matters here: the last statement updates records 1034 and 1225, which exist only once
  // the recursive insert before it has run.
  for (const char* statement : kFixture) folder.Exec(statement);
  pages::RegisterPages();
}

// Dropping both here means no session or scope outlives the test that made it.
void CallFinderTest::TearDown() {
  session.reset();
  scope.reset();
}

Strings CallFinderTest::LogIn(const std::string& user) {
  // Any earlier session and its scope are released first, so a test can log in several times and
  // each login starts from nothing.
  session.reset();
  scope.reset();
  session =
      std::make_unique<web::Session>("callfinder", Strings{}, std::make_unique<TIWUserSession>());
  // The scope is given the user session that the new session owns, so it can only be built once
  // that session exists.
  scope = std::make_unique<CurrentSessionScope>(&UserSessionOf(*session));
  session->ShowPage(std::make_unique<TIWfLogin>(*session));
  // IWButton2 is the login button's event, with the name in IWEdit1 and the password in IWEdit2.
  // Every fixture user has its name as its password, so one argument fills both.
  return Post({{"__event", "IWButton2"}, {"IWEdit1", user}, {"IWEdit2", user}});
}

TfCallDetails& CallFinderTest::Page() {
  auto* page = dynamic_cast<TfCallDetails*>(session->ActivePage());
  if (!page) throw std::logic_error("The call finder is not the active page.");
  return *page;
}

// A failure inside the page's handler is not rethrown. Its text goes to ShowMessage, so the test
// sees it through what the session reports instead of as an exception.
Strings CallFinderTest::Post(web::FormValues values) {
  try {
    session->ActivePage()->HandlePost(values);
  } catch (const std::exception& error) {
    session->ShowMessage(error.what());
  }
  // The outcome is stored before released pages are freed. Pages released during the handler stay
  // alive until it has returned.
  outcome = session->TakeOutcome();
  session->FreeReleasedPages();
  return session->TakeAlerts();
}

Strings CallFinderTest::Apply(web::FormValues filters) {
  // Any "__event" already present in the filters is overwritten with the Apply button's event.
  filters["__event"] = "IWButton1";
  return Post(std::move(filters));
}

Strings CallFinderTest::ListedIds() {
  Strings ids;
  for (const std::string& id : Page().RecordIds) {
    // Empty ids are skipped, so the comparisons cover only rows that carry a record id.
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// Both selectors share one year, so a range cannot cross a year end. For example, DateRange(3, 4,
// 4, 4) posts 3 April and 4 April of 2020.
web::FormValues DateRange(int startDay, int startMonth, int endDay, int endMonth, int year) {
  return {{"TIWDateSelector1.day", std::to_string(startDay)},
          {"TIWDateSelector1.month", std::to_string(startMonth)},
          {"TIWDateSelector1.year", std::to_string(year)},
          {"TIWDateSelector2.day", std::to_string(endDay)},
          {"TIWDateSelector2.month", std::to_string(endMonth)},
          {"TIWDateSelector2.year", std::to_string(year)}};
}

web::FormValues Day(int day, int month, int year) {
  // A single day is a range whose start and end selectors post the same date.
  return DateRange(day, month, day, month, year);
}

}  // namespace cftest
