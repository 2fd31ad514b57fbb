#include <cstdlib>
#include <regex>

#include "ReportsPageFixture.h"
#include "TestProgramFolder.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"
#include "web/Labels.h"
#include "web/Region.h"

namespace {

using namespace reportstest;

class DemoReports : public ReportsPageFixture {
 protected:
  testsupport::TestProgramFolder scratch{"reports-demo"};

  void SetUp() override {
    const std::string demo = scratch.Path() + "demo/";
    const std::string command = std::string(DEMO_PROGRAM) + " " + demo + " --calls 3000 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    base::SetProgramFolder(demo);
    OpenPage();
  }
};

// Every report of the menu, the hidden Extension reports included, names itself as its link
// does, shows rows of the last 30 days and, where its definition asks for one, a chart.
TEST_F(DemoReports, EveryReportRunsOverTheLastThirtyDays) {
  for (const char* link :
       {"IWLink7",  "IWLink8",  "IWLink9",  "IWLink30", "IWLink31", "IWLink32", "IWLink1",
        "IWLink2",  "IWLink3",  "IWLink4",  "IWLink5",  "IWLink17", "IWLink19", "IWLink20",
        "IWLink36", "IWLink37", "IWLink38", "IWLink24", "IWLink25", "IWLink26"}) {
    page->Find<web::Region>("IWRegion4").Visible = true;
    Click("IWLink13");
    ASSERT_EQ(Click(link), Alerts{}) << link;
    EXPECT_FALSE(page->TIWCheckListBox1.Items.empty()) << link;
    ASSERT_EQ(RunAllTicked(30), Alerts{}) << link;
    EXPECT_EQ(Shown(), "result ") << link;
    EXPECT_EQ(page->IWLink12.Caption, page->Find<web::Link>(link).Caption);
    EXPECT_GT(page->g.TotalRows(), 1) << link;
    EXPECT_NE(GridRow(0).front(), "") << link;
    const auto type = base::IniFile(page->ReportFile).ReadInteger("Chart", "Type", 0);
    EXPECT_EQ(page->IWChart1.Visible, type == 1 || type == 2) << link;
    if (!page->IWChart1.Visible) continue;
    const auto& series = page->IWChart1.SeriesNamed(type == 1 ? "Series1" : "Series2");
    EXPECT_TRUE(series.Active) << link;
    EXPECT_FALSE(series.Points.empty()) << link;
  }
}

// The audit report's moment of play reads as the other reports' dates and times do, so that its
// cells neither wrap nor sort as text.
TEST_F(DemoReports, AuditReportShowsTheDateAndTimeOfEachPlay) {
  ASSERT_EQ(Click("IWLink38"), Alerts{});
  ASSERT_EQ(RunAllTicked(89), Alerts{});
  const Strings titles = Titles();
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ((Strings{titles[0], titles[1]}), (Strings{"Date", "Time"}));
  static const std::regex kDate("\\d\\d/\\d\\d/\\d{4}"), kTime("\\d\\d:\\d\\d:\\d\\d");
  ASSERT_GT(page->g.TotalRows(), 1);
  for (int row = 0; row + 1 < page->g.TotalRows(); ++row) {
    const Strings cells = GridRow(row);
    EXPECT_TRUE(std::regex_match(cells[0], kDate)) << cells[0];
    EXPECT_TRUE(std::regex_match(cells[1], kTime)) << cells[1];
  }
}

}  // namespace
