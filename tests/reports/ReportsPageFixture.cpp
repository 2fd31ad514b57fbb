/*
 * Implements the fixture that drives the reports page as a browser would. It opens a session,
 * binds it as the current user session, and posts form events, returning whatever alerts they
 * raised. Read-back helpers reduce the page to plain strings: shown regions, list ticks, visible
 * grid cells and titles, and selector dates. Tests call OpenPage or OpenManagedPage first; every
 * other helper goes through `page` and `session`.
 */
#include "ReportsPageFixture.h"

#include <ctime>

#include "TestProgramFolder.h"
#include "reports/ReportDefinition.h"

namespace reportstest {

// Noon keeps the normalized day away from midnight, where a daylight-saving shift could move the
// date. mktime carries a negative day into the previous month, so 5 days back from the 3rd lands
// on the last days of the month before.
std::string IsoDate(int daysBack) {
  std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday -= daysBack;
  day.tm_hour = 12;
  std::mktime(&day);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

void ReportsPageFixture::OpenPage(int userType) {
  session =
      std::make_shared<web::Session>("reports", Strings{}, std::make_unique<TIWUserSession>());
  ShowPageAs(userType);
}

// The fixture's own session and scope are dropped first, so only the manager's session is bound
// while the page runs.
void ReportsPageFixture::OpenManagedPage(web::SessionManager& manager) {
  TearDown();
  session = manager.Start({});
  ShowPageAs(1);
}

// The scope binds this session's user state before Dm() is used. Messages are routed into the
// session's alerts, and the session is marked logged in before the page is shown. `page` is then
// read back from the active page.
void ReportsPageFixture::ShowPageAs(int userType) {
  scope = std::make_unique<CurrentSessionScope>(&UserSessionOf(*session));
  Dm().ShowMessage = [this](const std::string& text) { session->ShowMessage(text); };
  Dm().UserType = userType;
  session->SetAuthenticated(true);
  session->ShowPage(std::make_unique<TfReports>(*session));
  page = dynamic_cast<TfReports*>(session->ActivePage());
}

void ReportsPageFixture::TearDown() {
  session.reset();
  scope.reset();
}

void ReportsPageFixture::Define(int number, const std::string& definition) {
  testsupport::WriteFile(reports::ReportFilePath(number), definition);
}

void ReportsPageFixture::DefineChanged(int number, std::string definition, const std::string& piece,
                                       const std::string& replacement) {
  // If `piece` is not in the text, find returns npos and replace throws std::out_of_range, so a
  // stale piece fails the test loudly.
  definition.replace(definition.find(piece), piece.size(), replacement);
  Define(number, definition);
}

// Any exception thrown by the handler becomes an alert, just like a message the page shows.
// TakeAlerts returns the alerts and clears them, so each call sees only its own.
Alerts ReportsPageFixture::Post(web::FormValues values) {
  try {
    page->HandlePost(values);
  } catch (const std::exception& error) {
    session->ShowMessage(error.what());
  }
  return session->TakeAlerts();
}

// Only the start date is posted, split into selector fields. stoi drops leading zeros, so
// "2015-03-07" posts month "3" and day "7". The end date keeps whatever the selector already
// holds.
Alerts ReportsPageFixture::Run(const std::string& ticks, int startDaysBack) {
  const std::string start = IsoDate(startDaysBack);
  return Post({{"__event", "IWButton1"},
               {"TIWCheckListBox1", ticks},
               {"TIWDateSelector1.year", start.substr(0, 4)},
               {"TIWDateSelector1.month", std::to_string(std::stoi(start.substr(5, 2)))},
               {"TIWDateSelector1.day", std::to_string(std::stoi(start.substr(8, 2)))}});
}

// Three items give "0,1,2"; an empty list gives "", which ticks nothing.
Alerts ReportsPageFixture::RunAllTicked(int startDaysBack) {
  std::string ticks;
  for (size_t i = 0; i < page->TIWCheckListBox1.Items.size(); ++i) {
    ticks += (i ? "," : "") + std::to_string(i);
  }
  return Run(ticks, startDaysBack);
}

// Each visible region adds its word and a trailing space, so one region reads "result " and none
// reads "".
std::string ReportsPageFixture::Shown() const {
  std::string shown;
  if (page->IWRegion9.Visible) shown += "menu ";
  if (page->rptSettings.Visible) shown += "settings ";
  if (page->rReportDisplay.Visible) shown += "result ";
  return shown;
}

Strings ReportsPageFixture::ListItems() const {
  Strings items;
  for (const auto& item : page->TIWCheckListBox1.Items) {
    items.push_back(item.text + (item.checked ? "+" : "-"));
  }
  return items;
}

// Hidden columns are skipped, so the indexes in the result are positions among visible columns
// only.
Strings ReportsPageFixture::GridRow(int row) const {
  Strings cells;
  for (size_t c = 0; c < page->g.Columns.size(); ++c) {
    if (page->g.Columns[c].Visible) cells.push_back(page->g.Cell(static_cast<int>(c), row));
  }
  return cells;
}

Strings ReportsPageFixture::Titles() const {
  Strings titles;
  for (const auto& column : page->g.Columns) {
    if (column.Visible) titles.push_back(column.Title);
  }
  return titles;
}

// Zero-padded so it compares directly with IsoDate.
std::string ReportsPageFixture::DateShown(const web::DateSelector& selector) const {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", selector.Year(), selector.Month(),
                selector.Day());
  return text;
}

}  // namespace reportstest
