/*
 * Drives the reports page through posted events against a scratch program folder and a seeded
 * database. The page has a menu of report links, a settings region with a filter list and two date
 * selectors, and a result region with a grid, a chart, sorting and a CSV export. Each link opens a
 * numbered definition file (IWLink1 opens 7, IWLink30 opens 4, IWLink38 opens 20), which the tests
 * write as needed. ReportCsvExport builds on the same fixture and reads the session's outcome and
 * the stored export files.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>

#include "ReportsPageFixture.h"
#include "TestProgramFolder.h"
#include "pages/PageRegistry.h"
#include "reports/ReportDefinition.h"
#include "web/Labels.h"
#include "web/Media.h"
#include "web/Region.h"
#include "web/RowHold.h"

namespace {

using namespace reportstest;

// Agents Alice, O'Brien, Z and "0" (and one without a name) with calls of today and yesterday.
constexpr const char* kAgentReport =
    "[Report]\nName=Agent Summary\nFilter=e.username\nStrDistinct=distinct\n"
    "Table=tbl_extensions e order by 1\nDateField=c.calldate\n"
    "[Select]\ntot=4\nf1=e.username as agent\nf2=count(*) as calls\nf3=sum(c.duration) AS Talk\n"
    "f4=c.agent_id as ext\n"
    "[from]\nF=tblvrcalls c join tbl_extensions e on e.extno = c.agent_id\n"
    "[where]\ntot=1\nW1=c.duration >= 0\n"
    "[SQLMisc]\ngroupby=e.username, c.agent_id\norderby=e.username\n"
    "[ReportDisplay]\ntot=3\nC1=Agent\nC2=Calls\nC3=Talk Time\n"
    "[Calculations]\nC1=f1\nC2=f2\nC3=f3 d\n"
    "[Chart]\nType=1\nX=1\nY=2\nTitle=Calls by agent\n";

// One row per call, with a bar chart of durations.
constexpr const char* kCallReport =
    "[Report]\nName=Calls\nFilter=c.direction\n"
    "Table=(select 'I' as direction union all select 'O') c\n"
    "[Select]\ntot=2\nf1=c.record_id as id\nf2=c.duration as duration\n"
    "[from]\nF=tblvrcalls c\n[where]\ntot=1\nW1=1 = 1\n[SQLMisc]\norderby=c.record_id\n"
    "[ReportDisplay]\ntot=2\nC1=Call\nC2=Seconds\n[Calculations]\nC1=f1\nC2=f2\n"
    "[Chart]\nType=2\nX=1\nY=2\n";

class ReportsPageTest : public ReportsPageFixture {
 protected:
  testsupport::TestProgramFolder folder{"reports-page"};

  // Seeded totals used below: Alice has 65 s today and 20 s yesterday (85 s, 00:01:25). O'Brien
  // has 3725 + 10 s today (3735 s, 01:02:15). Z has 30 s, and the agent named "0" has 40 s.
  // Extension 9 has an empty name and no calls.
  void SetUp() override {
    folder.Exec(
        "insert into tbl_extensions(extno, username) values ('201', 'Alice'), "
        "('202', 'O''Brien'), ('7', 'Z'), ('8', '0'), ('9', '')");
    folder.Exec(
        "insert into tblvrcalls(record_id, calldate, calltime, duration, direction, "
        "agent_id) values (1, '" +
        IsoDate(0) + "', 100, 65, 'I', '201'), (2, '" + IsoDate(0) +
        "', 200, 3725, 'O', '202'), (3, '" + IsoDate(0) + "', 300, 10, 'I', '202'), (4, '" +
        IsoDate(1) + "', 400, 20, 'I', '201'), (5, '" + IsoDate(0) +
        "', 500, 30, 'O', '7'), (6, '" + IsoDate(0) + "', 600, 40, 'I', '8')");
    // The definition must exist before the page opens, because opening a report reads the file.
    Define(7, kAgentReport);
    OpenPage();
  }
};

// The page opens on the menu with both dates on today. The grid always has 17 columns and shows 15
// rows per page.
TEST_F(ReportsPageTest, StartsOnTheReportMenu) {
  EXPECT_EQ(page->Title, "Reports");
  EXPECT_EQ(Shown(), "menu ");
  for (web::Region* region : {&page->IWRegion9, &page->rptSettings, &page->rReportDisplay}) {
    EXPECT_EQ(region->Alignment, web::Align::Client) << region->Name();
  }
  EXPECT_EQ(DateShown(page->TIWDateSelector1), IsoDate(0));
  EXPECT_EQ(DateShown(page->TIWDateSelector2), IsoDate(0));
  EXPECT_FALSE(page->Find<web::Link>("IWLink16").Visible);
  EXPECT_FALSE(page->Find<web::Image>("IWImage6").Visible);
  EXPECT_EQ(page->Find<web::Link>("IWLink13").Caption, "Reports");
  EXPECT_EQ(page->g.Columns.size(), 17u);
  EXPECT_EQ(page->g.RowsPerPage, 15);
}

// The six groups sit in two columns of the menu region, each 361 by 193, with a heading label as
// the first child. Links step 24 px from 40, so the third link sits at 88. Only the Extension
// group starts hidden.
TEST_F(ReportsPageTest, MenuGroupsHoldTheirLinksInPlace) {
  const struct {
    const char* region;
    const char* heading;
    int left, top;
    bool shown;
    Strings links;
  } groups[] = {
      {"IWRegion6",
       " DDI Reports",
       16,
       56,
       true,
       {"IWLink7:DDI Summary", "IWLink8:DDI Summary By Day", "IWLink9:DDI Summary By Hour"}},
      {"IWRegion5",
       " Trunk Reports",
       384,
       56,
       true,
       {"IWLink30:Trunk Summary", "IWLink31:Trunk Summary By Day",
        "IWLink32:Trunk Summary By Hour"}},
      {"IWRegion1",
       " Agent Reports",
       16,
       256,
       true,
       {"IWLink1:Agent Summary", "IWLink2:Agent Summary By Day", "IWLink3:Agent Summary By Hour",
        "IWLink4:Agent Evaluation Summary", "IWLink5:Detailed Agent Evaluation"}},
      {"IWRegion3",
       " Call Result Reports",
       384,
       256,
       true,
       {"IWLink17:Call Evaluation Summary", "IWLink19:Customer Feedback Summary",
        "IWLink20:Call Results summary"}},
      {"IWRegion7",
       " Other Reports",
       16,
       456,
       true,
       {"IWLink36:Summary By Day", "IWLink37:Summary By Hour", "IWLink38:Audit Report"}},
      {"IWRegion4",
       " Extension Reports",
       384,
       456,
       false,
       {"IWLink24:Extension Summary", "IWLink25:Extension Summary By Day",
        "IWLink26:Extension Summary By Hour"}},
  };
  for (const auto& group : groups) {
    const auto& region = page->Find<web::Region>(group.region);
    EXPECT_EQ(region.Parent(), &page->IWRegion9);
    EXPECT_EQ(region.Visible, group.shown) << group.region;
    EXPECT_EQ(std::make_pair(region.Left, region.Top), std::make_pair(group.left, group.top));
    EXPECT_EQ(std::make_pair(region.Width, region.Height), std::make_pair(361, 193));
    const auto* heading = dynamic_cast<const web::Label*>(region.Children().front().get());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->Caption, group.heading);
    for (size_t i = 0; i < group.links.size(); ++i) {
      const std::string& entry = group.links[i];
      const auto& link = page->Find<web::Link>(entry.substr(0, entry.find(':')));
      EXPECT_EQ(link.Caption, entry.substr(entry.find(':') + 1));
      EXPECT_EQ(link.Parent(), &region) << entry;
      EXPECT_EQ(link.Top, 40 + 24 * static_cast<int>(i)) << entry;
    }
  }
  // The hidden Extension group's links cannot be clicked.
  Define(11, kCallReport);
  EXPECT_EQ(Click("IWLink24"), Alerts{});
  EXPECT_EQ(Shown(), "menu ");
}

TEST_F(ReportsPageTest, MenuEntriesOpenTheirPagesHelpAndLogout) {
  Strings opened;
  for (const char* className : {"TIWMain", "TfCallDetails", "TfSettings"}) {
    pages::RegisterPage(className, [&opened, className](web::Session& owner) {
      opened.push_back(className);
      return std::make_unique<TfReports>(owner);
    });
  }
  EXPECT_EQ(Click("IWLink16"), Alerts{});  // Settings: hidden, so it cannot be clicked
  EXPECT_EQ(Click("IWLink14"), Alerts{});
  page = dynamic_cast<TfReports*>(session->ActivePage());
  EXPECT_EQ(Click("IWLink15"), Alerts{});
  page = dynamic_cast<TfReports*>(session->ActivePage());
  EXPECT_EQ(opened, (Strings{"TIWMain", "TfCallDetails"}));
  session->FreeReleasedPages();

  // The help link sends VR/WebHelp.pdf from the program folder, and logout ends with a plain text
  // outcome.
  testsupport::WriteFile(folder.Path() + "VR/WebHelp.pdf", "%PDF");
  Click("IWLink18");
  EXPECT_EQ(session->TakeOutcome().path, folder.Path() + "VR/WebHelp.pdf");
  Click("IWLink10");
  EXPECT_EQ(session->TakeOutcome().text, "Application Closed");
}

// Opening lists the filter values in the order of "order by 1", leaves out the empty name, and
// ticks every item.
TEST_F(ReportsPageTest, OpeningAReportListsAndTicksEveryValueAndResetsTheDates) {
  ASSERT_EQ(Click("IWLink1"), Alerts{});
  EXPECT_EQ(Shown(), "settings ");
  EXPECT_EQ(ListItems(), (Strings{"0+", "Alice+", "O'Brien+", "Z+"}));
  EXPECT_EQ(page->ReportFile, folder.Path() + "VR/rpt/7.txt");
  EXPECT_EQ(page->FilterField, "e.username");

  // Changed dates and ticks survive the region switches and are reset by the next opening.
  ASSERT_EQ(Post({{"__event", "IWButton2"},
                  {"TIWCheckListBox1", "1"},
                  {"TIWDateSelector1.year", "2015"},
                  {"TIWDateSelector2.month", "1"}}),
            Alerts{});
  EXPECT_EQ(Shown(), "menu ");
  EXPECT_EQ(ListItems(), (Strings{"0-", "Alice+", "O'Brien-", "Z-"}));
  EXPECT_EQ(page->TIWDateSelector1.Year(), 2015);
  ASSERT_EQ(Click("IWLink1"), Alerts{});
  EXPECT_EQ(ListItems(), (Strings{"0+", "Alice+", "O'Brien+", "Z+"}));
  EXPECT_EQ(DateShown(page->TIWDateSelector1), IsoDate(0));
  EXPECT_EQ(DateShown(page->TIWDateSelector2), IsoDate(0));
}

// File 8 is missing, so its value statement fails with one alert and the list is emptied.
// ReportFile keeps file 7, while FilterField already holds the default '...' read from the missing
// file.
TEST_F(ReportsPageTest, AFailedOpeningStaysOnTheMenuAndKeepsTheReportOpenedBefore) {
  ASSERT_EQ(Click("IWLink1"), Alerts{});
  Click("IWLink13");
  const Alerts alerts = Click("IWLink2");  // file 8 does not exist: "... from " alone fails
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(Shown(), "menu ");
  EXPECT_TRUE(page->TIWCheckListBox1.Items.empty());
  EXPECT_EQ(page->ReportFile, folder.Path() + "VR/rpt/7.txt");
  EXPECT_EQ(page->FilterField, "'...'");
}

// User type 0 is refused only for the audit report: ReportFile stays empty and other reports still
// open. After switching to type 1 the same link opens file 20.
TEST_F(ReportsPageTest, TheAuditReportIsRefusedToUserType0) {
  Define(20, "[Report]\nFilter=l.name\nStrDistinct=distinct\nTable=tbl_login l\n");
  Dm().UserType = 0;
  EXPECT_EQ(Click("IWLink38"), Alerts{"This feature can be used only by administrator."});
  EXPECT_EQ(Shown(), "menu ");
  EXPECT_EQ(page->ReportFile, "");
  EXPECT_EQ(Click("IWLink1"), Alerts{});
  EXPECT_EQ(Shown(), "settings ");

  Dm().UserType = 1;
  Click("IWLink13");
  EXPECT_EQ(Click("IWLink38"), Alerts{});
  EXPECT_EQ(page->ReportFile, folder.Path() + "VR/rpt/20.txt");
}

// Four rows plus the grid's trailing blank row make 5. The pie is Series1, while Series2 (bars)
// stays inactive. The query is closed once the grid is filled, and rendering escapes the
// apostrophe.
TEST_F(ReportsPageTest, RunShowsTheResultGridAndChart) {
  Click("IWLink1");
  ASSERT_EQ(Run("0,1,2,3"), Alerts{});
  EXPECT_EQ(Shown(), "result ");
  EXPECT_EQ(page->IWLink12.Caption, "Agent Summary");
  EXPECT_EQ(Titles(), (Strings{"Agent", "Calls", "Talk Time"}));
  ASSERT_EQ(page->g.TotalRows(), 5);
  EXPECT_EQ(GridRow(0), (Strings{"0", "1", "00:00:40"}));
  EXPECT_EQ(GridRow(1), (Strings{"Alice", "1", "00:01:05"}));
  EXPECT_EQ(GridRow(2), (Strings{"O'Brien", "2", "01:02:15"}));
  EXPECT_EQ(GridRow(3), (Strings{"Z", "1", "00:00:30"}));
  EXPECT_EQ(GridRow(4), (Strings{"", "", ""}));
  EXPECT_TRUE(page->IWChart1.Visible);
  EXPECT_EQ(page->IWChart1.Title, "Calls by agent");
  const auto& pie = page->IWChart1.SeriesNamed("Series1");
  EXPECT_TRUE(pie.Active);
  EXPECT_FALSE(page->IWChart1.SeriesNamed("Series2").Active);
  ASSERT_EQ(pie.Points.size(), 4u);
  EXPECT_EQ(pie.Points[2].label, "O'Brien");
  EXPECT_EQ(pie.Points[2].value, 2.0);
  EXPECT_FALSE(Dm().q.Active());
  const std::string html = page->Render({});
  EXPECT_NE(html.find("O&#39;Brien"), std::string::npos);
}

// Start 1 means yesterday onward. Alice then has 2 calls and 85 s, while start 0 gives 1 call and
// 65 s. With nothing ticked only the always-present '0' row remains, giving one row plus the blank
// row and a single chart point.
TEST_F(ReportsPageTest, RunTestsTheTickedValuesAndTheDates) {
  Click("IWLink1");
  Run("2", 1);  // O'Brien: the quote is doubled and the value matches itself
  ASSERT_EQ(page->g.TotalRows(), 3);
  EXPECT_EQ(GridRow(0), (Strings{"0", "1", "00:00:40"}));  // the value 0 passes always
  EXPECT_EQ(GridRow(1), (Strings{"O'Brien", "2", "01:02:15"}));
  Click("IWLink21");
  Run("1", 1);
  EXPECT_EQ(GridRow(1), (Strings{"Alice", "2", "00:01:25"}));
  Click("IWLink21");
  Run("1", 0);
  EXPECT_EQ(GridRow(1), (Strings{"Alice", "1", "00:01:05"}));
  Click("IWLink21");
  Run("");
  ASSERT_EQ(page->g.TotalRows(), 2);
  EXPECT_EQ(GridRow(0), (Strings{"0", "1", "00:00:40"}));
  EXPECT_EQ(page->IWChart1.SeriesNamed("Series1").Points.size(), 1u);
}

// With where tot=0 the statement has " and" right after "where", so the database rejects it. The
// settings stay shown, the log line holds the message followed by the statement, and the grid
// still holds the earlier result.
TEST_F(ReportsPageTest, AFailingStatementIsShownAndLoggedAndTheSettingsStay) {
  Click("IWLink1");
  Run("0,1,2,3");
  Click("IWLink21");
  DefineChanged(7, kAgentReport, "[where]\ntot=1", "[where]\ntot=0");
  const Alerts alerts = Run("0,1,2,3");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("syntax error"), std::string::npos) << alerts[0];
  EXPECT_EQ(Shown(), "settings ");
  EXPECT_FALSE(Dm().q.Active());
  EXPECT_NE(folder.TodayLog().find(" Error " + alerts[0] + "  --select "), std::string::npos);
  // The result region still holds the last successful run.
  EXPECT_EQ(page->g.TotalRows(), 5);
  EXPECT_EQ(GridRow(1), (Strings{"Alice", "1", "00:01:05"}));
}

// A display count of 18 exceeds the 17 grid columns and is refused before any cell is written.
// Adding 0.5 makes agent "0"'s talk 40.5, which is not a whole number, so reading it as a duration
// fails and the message carries the value.
TEST_F(ReportsPageTest, FailuresWhileTheResultIsLaidOutLeaveTheSettingsShown) {
  DefineChanged(7, kAgentReport, "[ReportDisplay]\ntot=3", "[ReportDisplay]\ntot=18");
  Click("IWLink1");
  EXPECT_EQ(Run("0,1,2,3"),
            Alerts{"Report column 18 does not exist: the result grid has 17 columns."});
  EXPECT_EQ(Shown(), "settings ");
  EXPECT_EQ(page->IWLink12.Caption, "Agent Summary");
  EXPECT_EQ(Titles().size(), 17u);
  EXPECT_FALSE(Dm().q.Active());

  DefineChanged(7, kAgentReport, "f3=sum(c.duration)", "f3=sum(c.duration) + 0.5");
  const Alerts alerts = Run("0,1,2,3");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("40.5"), std::string::npos) << alerts[0];
  EXPECT_EQ(Shown(), "settings ");
  EXPECT_FALSE(Dm().q.Active());
}

// Whatever a definition file holds, opening and running it ends in a result, or in an alert with
// the menu or the settings still shown.
TEST_F(ReportsPageTest, MalformedDefinitionFilesFailPlainly) {
  // Each case goes back to the menu and reopens file 7, and runs only if opening reached the
  // settings. Whatever happens, some region must be shown, the page must still be the reports
  // page, and the query must be closed.
  const std::string header = "[Report]\nFilter=e.username\nTable=tbl_extensions e\n";
  const struct {
    const char* name;
    std::string definition;
  } cases[] = {
      {"empty", ""},
      {"binary", std::string("\0\xff\xfe[[[\n=\n[Select\ntot=\0\n]]\n", 23)},
      {"no sections", "tot=3\nf1=x\nF=tblvrcalls\n"},
      {"one long line", std::string(1000000, '[')},
      {"count no number", header + "[Select]\ntot=abc\nf1=1 as a\n[from]\nF=tblvrcalls\n"},
      {"negative counts", header + "[Select]\ntot=-5\n[where]\ntot=-1\n[ReportDisplay]\ntot=-1\n"},
      {"more items than written",
       header + "[Select]\ntot=3\nf1=1 as a\n[from]\nF=tblvrcalls\n[where]\ntot=2\nW2=1=1\n"},
      {"calculation of no item",
       header + "[Select]\ntot=1\nf1=1 as a\n[from]\nF=tblvrcalls\n[where]\ntot=1\nW1=1=1\n"
                "[ReportDisplay]\ntot=1\n[Calculations]\nC1=f99999999999 d\n"},
      {"chart beyond the grid",
       header + "[Select]\ntot=1\nf1=1 as a\n[from]\nF=tblvrcalls\n[where]\ntot=1\nW1=1=1\n"
                "[ReportDisplay]\ntot=1\n[Chart]\nType=1\nX=2147483647\nY=-2147483648\n"},
  };
  // The menu click comes first so that each case opens from the same state, whatever the case
  // before left shown.
  for (const auto& c : cases) {
    Define(7, c.definition);
    Click("IWLink13");
    Click("IWLink1");
    if (Shown() == "settings ") Run("0");
    EXPECT_NE(Shown(), "") << c.name;
    EXPECT_EQ(page->Title, "Reports") << c.name;
    EXPECT_FALSE(Dm().q.Active()) << c.name;
  }
  // A folder in place of the file reads as an empty definition.
  std::filesystem::remove(reports::ReportFilePath(7));
  std::filesystem::create_directory(reports::ReportFilePath(7));
  Click("IWLink13");
  EXPECT_EQ(Click("IWLink1").size(), 1u);
  EXPECT_EQ(Shown(), "menu ");
}

// A count of items beyond what any statement can hold would make the run assemble a statement of
// gigabytes; it is refused before anything runs.
TEST_F(ReportsPageTest, ItemCountsBeyondAnyStatementAreRefused) {
  // 0x7FFFFFFF and 2147483647 are the same count in hex and decimal. Both are refused with that
  // number in the alert, and nothing is logged as an error because no statement ran.
  Click("IWLink1");
  for (const auto& [piece, count] :
       {std::pair<std::string, std::string>{"[Select]\ntot=4", "[Select]\ntot=0x7FFFFFFF"},
        {"[where]\ntot=1", "[where]\ntot=2147483647"}}) {
    DefineChanged(7, kAgentReport, piece, count);
    const Alerts alerts = Run("0,1,2,3");
    ASSERT_EQ(alerts.size(), 1u) << count;
    EXPECT_NE(alerts[0].find("2147483647"), std::string::npos) << alerts[0];
    EXPECT_EQ(Shown(), "settings ") << count;
    EXPECT_EQ(folder.TodayLog().find(" Error "), std::string::npos) << count;
  }
}

// File 4 over two days gives all 6 calls plus the blank row. Row 5 is call 6 with 40 s. The bar
// chart fills Series2 with 6 points, while Series1 stays empty and inactive, and the missing title
// falls back to "Chart". Rerunning with Type=0 hides the chart.
TEST_F(ReportsPageTest, ASecondRunReplacesColumnsCaptionAndChart) {
  Click("IWLink1");
  Run("0,1,2,3");
  Define(4, kCallReport);
  Click("IWLink13");
  ASSERT_EQ(Click("IWLink30"), Alerts{});
  EXPECT_EQ(ListItems(), (Strings{"I+", "O+"}));
  ASSERT_EQ(Run("0,1", 1), Alerts{});
  EXPECT_EQ(page->IWLink12.Caption, "Calls");
  EXPECT_EQ(Titles(), (Strings{"Call", "Seconds"}));
  EXPECT_EQ(page->g.TotalRows(), 7);
  EXPECT_EQ(GridRow(5), (Strings{"6", "40"}));
  EXPECT_EQ(GridRow(6), (Strings{"", ""}));
  EXPECT_EQ(page->IWChart1.Title, "Chart");
  EXPECT_TRUE(page->IWChart1.SeriesNamed("Series1").Points.empty());
  EXPECT_FALSE(page->IWChart1.SeriesNamed("Series1").Active);
  EXPECT_EQ(page->IWChart1.SeriesNamed("Series2").Points.size(), 6u);

  DefineChanged(4, kCallReport, "Type=2", "Type=0");
  Click("IWLink21");
  Run("0,1", 1);
  EXPECT_FALSE(page->IWChart1.Visible);
}

// A result first ends sessions at rest that hold rows; when that cannot make room, the run is
// refused and the settings and the last result stay.
TEST_F(ReportsPageTest, AtTheMemoryBudgetSessionsAtRestEndAndThenARunIsRefused) {
  // The budget is 65536 rows (64 << 10). Reaping is set a day apart so nothing ends during the
  // test, and the clock is driven by `minutes`.
  std::atomic<int> minutes{10};
  web::SessionManager::Options options;
  options.rowBudget = 64 << 10;
  options.reapInterval = std::chrono::hours(24);
  options.now = [&minutes] {
    return web::Session::Clock::time_point(std::chrono::minutes(minutes));
  };
  options.newState = [](web::Session&) { return std::make_unique<TIWUserSession>(); };
  options.startPage = [](web::Session& owner) { return std::make_unique<TfReports>(owner); };
  web::SessionManager manager(options);
  OpenManagedPage(manager);
  // This second session holds the whole budget. Moving the clock 2 minutes puts it at rest, so the
  // run ends it to make room.
  auto resting = manager.Start({});
  web::RowHold restingRows(*resting);
  ASSERT_TRUE(restingRows.Set(64 << 10));
  minutes += 2;

  Click("IWLink1");
  ASSERT_EQ(Run("0,1,2,3"), Alerts{});
  EXPECT_FALSE(manager.Live(*resting));
  EXPECT_EQ(GridRow(1), (Strings{"Alice", "1", "00:01:05"}));

  // Started after the clock moved, so it counts as active. It takes exactly the rows left, which
  // leaves the report no room and nothing at rest to end.
  auto active = manager.Start({});  // used within the minute
  web::RowHold activeRows(*active);
  ASSERT_TRUE(activeRows.Set(options.rowBudget - manager.HeldRows()));
  Click("IWLink21");
  EXPECT_EQ(Run("1"), Alerts{"The server has no memory left for this report. Please choose a "
                             "shorter period."});
  EXPECT_EQ(Shown(), "settings ");
  EXPECT_EQ(GridRow(1), (Strings{"Alice", "1", "00:01:05"}));
  EXPECT_TRUE(manager.Live(*active));
  EXPECT_EQ(manager.HeldRows(), options.rowBudget);
  EXPECT_FALSE(Dm().q.Active());
}

// IWLink21 returns to the settings with the ticks of the last run. Opening another report from the
// menu replaces the filter field.
TEST_F(ReportsPageTest, NavigationBetweenTheRegions) {
  Click("IWLink1");
  Run("1,3");
  Click("IWLink21");
  EXPECT_EQ(Shown(), "settings ");
  EXPECT_EQ(ListItems(), (Strings{"0-", "Alice+", "O'Brien-", "Z+"}));
  Click("IWButton1");
  Click("IWLink13");
  EXPECT_EQ(Shown(), "menu ");
  Define(4, kCallReport);
  Click("IWLink30");
  EXPECT_EQ(Shown(), "settings ");
  EXPECT_EQ(page->FilterField, "c.direction");
}

}  // namespace

namespace {

using testsupport::ReadFile;

// Exports go through the IWImage8 click, which sets the session's outcome. The helpers read the
// path of the stored file, the download name from its headers, and the files under Temp/Reports.
class ReportCsvExport : public ReportsPageTest {
 protected:
  // The date line of the date selectors, as the export writes it.
  static std::string DateLine(const std::string& label, int daysBack) {
    // The export writes dates as day-month-year without leading zeros, so 2015-03-07 becomes
    // "7-3-2015".
    const std::string date = IsoDate(daysBack);
    return label + std::to_string(std::stoi(date.substr(8, 2))) + "-" +
           std::to_string(std::stoi(date.substr(5, 2))) + "-" + date.substr(0, 4) + "\r\n";
  }
  // Exports the result shown; the stored file's path, empty when nothing was sent.
  std::string Export(Alerts* alerts = nullptr) {
    const Alerts shown = Click("IWImage8");
    if (alerts) *alerts = shown;
    outcome = session->TakeOutcome();
    return outcome.path;
  }
  // The file name that the download carries.
  std::string DownloadName() const {
    // The name is read between `filename="` (10 characters) and the next quote. Without the header
    // the name is "".
    for (const auto& [name, value] : outcome.headers) {
      if (name != "Content-Disposition") continue;
      const size_t start = value.find("filename=\"") + 10;
      return value.substr(start, value.find('"', start) - start);
    }
    return "";
  }
  web::Session::Outcome outcome;
  std::vector<std::filesystem::path> StoredExports() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path() + "Temp/Reports")) {
      files.push_back(entry.path());
    }
    return files;
  }
};

TEST_F(ReportCsvExport, WritesTitleDatesShownColumnsAndEveryRow) {
  folder.Exec("insert into tbl_extensions(extno, username) values ('10', 'Smith, J')");
  folder.Exec("insert into tblvrcalls(record_id, calldate, duration, agent_id) values (50, '" +
              IsoDate(2) + "', 7, '10')");
  Click("IWLink1");
  ASSERT_EQ(Run("1,2,3", 3), Alerts{});
  const std::string path = Export();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ReadFile(path), "Agent Summary\r\n" + DateLine("Start Date: ", 3) +
                                DateLine("End Date: ", 0) +
                                "\r\n"
                                "Agent,Calls,Talk Time,\r\n"
                                "0,1,00:00:40,\r\n"
                                "Alice,2,00:01:25,\r\n"
                                "O'Brien,2,01:02:15,\r\n"
                                "\"Smith, J\",1,00:00:07,\r\n"
                                ",,,\r\n"
                                "\r\n");
  const std::string name = DownloadName();
  EXPECT_TRUE(std::regex_match(name, std::regex("Agent Summary[0-9]{6} [0-9]{6}\\.csv"))) << name;
  EXPECT_EQ(std::filesystem::path(path).parent_path(), folder.Path() + "Temp/Reports");
  // An export of the same report in the same second is stored apart and downloads by the same
  // name.
  const std::string again = Export();
  EXPECT_NE(again, path);
  EXPECT_EQ(ReadFile(again), ReadFile(path));
  EXPECT_EQ(Shown(), "result ");
}

// A click on a column header sorts the result; the export writes the rows as the grid shows them.
TEST_F(ReportCsvExport, SortsByAColumnHeaderAndExportsInThatOrder) {
  // Column 2 is Talk Time. The first click sorts ascending (Z 30 s up to O'Brien 3735 s) and the
  // second descending. The export follows the order the grid shows.
  Click("IWLink1");
  Run("0,1,2,3", 1);
  ASSERT_EQ(Click("g.sort:2"), Alerts{});  // Talk Time, as durations
  EXPECT_EQ(GridRow(0), (Strings{"Z", "1", "00:00:30"}));
  EXPECT_EQ(GridRow(3), (Strings{"O'Brien", "2", "01:02:15"}));
  ASSERT_EQ(Click("g.sort:2"), Alerts{});
  EXPECT_EQ(GridRow(0), (Strings{"O'Brien", "2", "01:02:15"}));
  const std::string text = ReadFile(Export());
  EXPECT_NE(text.find("Agent,Calls,Talk Time,\r\nO'Brien,2,01:02:15,\r\nAlice,2,00:01:25,\r\n"),
            std::string::npos)
      << text;
}

// With no Name the download name is the stamps alone, and the title line is empty. The calls are
// deleted after the run, yet 7 rows are still written, so the export takes the rows from the grid
// held since the run. Each row comes out as 17 empty cells.
TEST_F(ReportCsvExport, NoNameAndNoColumnsShown) {
  std::string unnamed = kCallReport;
  // 11 is the length of "Name=Calls\n".
  unnamed.erase(unnamed.find("Name=Calls\n"), 11);
  DefineChanged(4, unnamed, "[ReportDisplay]\ntot=2", "[ReportDisplay]\ntot=0");
  Click("IWLink30");
  ASSERT_EQ(Run("0,1", 1), Alerts{});
  folder.Exec("delete from tblvrcalls");
  const std::string path = Export();
  const std::string name = DownloadName();
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{6} [0-9]{6}\\.csv"))) << name;
  const std::string blankRow = std::string(17, ',') + "\r\n";
  std::string rows;
  for (int row = 0; row < 7; ++row) rows += blankRow;
  EXPECT_EQ(ReadFile(path), "\r\n" + DateLine("Start Date: ", 1) + DateLine("End Date: ", 0) +
                                "\r\n\r\n" + rows + "\r\n");
}

// Today holds 5 seeded calls plus these 20, with the blank row 26 grid rows, more than one 15-row
// page. Lines: 4 heading lines (title, two dates, blank), 1 titles line, 26 rows and the closing
// blank line.
TEST_F(ReportCsvExport, RowsOfEveryPageAreWritten) {
  std::string calls = "insert into tblvrcalls(record_id, calldate, duration, direction) values ";
  for (int id = 10; id < 30; ++id) {
    calls += (id > 10 ? ", (" : "(") + std::to_string(id) + ", '" + IsoDate(0) + "', 1, 'I')";
  }
  folder.Exec(calls);
  Define(4, kCallReport);
  Click("IWLink30");
  Run("0,1");
  ASSERT_EQ(page->g.TotalRows(), 26);
  const std::string text = ReadFile(Export());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 1 + 26 + 1);
  EXPECT_NE(text.find("\r\n29,1,\r\n,,\r\n\r\n"), std::string::npos) << text;
}

// A definition saved on Windows in windows-1252: the page shows its text, the export writes it
// back in windows-1252 under a file name that is valid UTF-8.
TEST_F(ReportCsvExport, ADefinitionInWindows1252) {
  std::string definition = kAgentReport;
  // 9 is the length of "C1=Agent\n".
  definition.replace(definition.find("C1=Agent\n"), 9, "C1=Agent \x96 \xC9quipe\n");
  DefineChanged(7, definition, "Name=Agent Summary", "Name=Caf\xE9 Agents");
  Click("IWLink1");
  ASSERT_EQ(Run("1"), Alerts{});
  EXPECT_EQ(page->IWLink12.Caption, "Caf\xC3\xA9 Agents");
  EXPECT_EQ(Titles()[0], "Agent \xE2\x80\x93 \xC3\x89quipe");
  EXPECT_NE(page->Render({}).find("Caf\xC3\xA9 Agents"), std::string::npos);
  const std::string path = Export();
  ASSERT_FALSE(path.empty());
  const std::string text = ReadFile(path);
  EXPECT_TRUE(text.starts_with("Caf\xE9 Agents\r\n")) << text;
  EXPECT_NE(text.find("\r\nAgent \x96 \xC9quipe,Calls,Talk Time,\r\n"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("Caf\xC3\xA9 Agents"));
  EXPECT_NE(outcome.headers[0].second.find("filename*=UTF-8''Caf%C3%A9%20Agents"),
            std::string::npos)
      << outcome.headers[0].second;
}

// A name holding '/' and ':' cannot become a file name. The export alerts, stores nothing, sends
// nothing, and leaves the result shown.
TEST_F(ReportCsvExport, ANameUnfitForAFileFailsWithoutAFile) {
  DefineChanged(7, kAgentReport, "Name=Agent Summary", "Name=Agents/Summary: today");
  Click("IWLink1");
  Run("1");
  Alerts alerts;
  EXPECT_EQ(Export(&alerts), "");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].starts_with("Cannot create file ")) << alerts[0];
  EXPECT_TRUE(StoredExports().empty());
  EXPECT_EQ(Shown(), "result ");
}

}  // namespace
