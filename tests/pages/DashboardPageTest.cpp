/*
 * Tests the dashboard page's refresh timer, the check box that starts and stops it, and its menu
 * entries. Each Step adds one incoming call on DDI 100, posts a request and reads two captions,
 * the first DDI row's count and IWLink3. Comparing them with the number of calls added shows
 * whether the DDI part, everything or nothing was refreshed. Traced through the tests, full
 * refreshes come on the sixth tick and then every fifth. A tick that does nothing or fails is not
 * counted, and a refresh between ticks leaves the count alone.
 */
#include <gtest/gtest.h>

#include "ContentPageTest.h"
#include "pages/dashboard/DashboardPage.h"
#include "pages/frame/PageFrame.h"
#include "web/Labels.h"
#include "web/Media.h"

namespace {

class DashboardPageTest : public webtest::ContentPageTest {
 protected:
  void SetUp() override {
    ContentPageTest::SetUp();
    page = &Open<TIWMain>();
  }

  // One more incoming call today on DDI 100, then the request. Gives what the request
  // refreshed: 'F' everything, 'D' only the DDI part, '.' nothing.
  char Step(web::FormValues request) {
    folder.Exec(
        "insert into tblvrcalls(calldate, direction, duration, agent_id, destcli) "
        "values(date('now','localtime'), 'I', 10, '201', '100')");
    // Calls are added only here, so a refreshed caption equals callCount. A part that was not
    // refreshed still shows an older count.
    const std::string calls = std::to_string(++callCount);
    // The ticked box's value goes with every request, as a browser submitting the form would send
    // it.
    if (boxTicked) request["IWCheckBox1"] = "on";
    Post(request);
    const bool ddis = page->DdiRows[0].count.Caption == calls;
    const bool summary = page->IWLink3.Caption == calls;
    // '?' would mean the summary refreshed without the DDI part.
    return ddis && summary ? 'F' : ddis ? 'D' : summary ? '?' : '.';
  }

  std::string Ticks(int count) {
    std::string refreshed;
    for (int i = 0; i < count; ++i) refreshed += Step({{"__event", "IWTimer1"}});
    return refreshed;
  }

  void TickBox(bool ticked) {
    boxTicked = ticked;
    // An unticked box sends no IWCheckBox1 value at all.
    Post(ticked ? web::FormValues{{"__event", "IWCheckBox1"}, {"IWCheckBox1", "on"}}
                : web::FormValues{{"__event", "IWCheckBox1"}});
  }

  // The page in the browser submits itself for a tick only while the timer runs.
  bool BrowserTicks() const {
    // A 5000 ms IWTimer1 entry appears in the rendered page only while the timer runs.
    return page->Render({}).find("\"timers\":{\"IWTimer1\":5000}") != std::string::npos;
  }

  TIWMain* page = nullptr;
  int callCount = 0;
  bool boxTicked = false;
};

TEST_F(DashboardPageTest, OpensFullyRefreshedWithTheTimerStopped) {
  EXPECT_EQ(page->IWLink1.Caption, "0");
  EXPECT_EQ(page->IWLink6.Caption, "00:00:00");
  EXPECT_EQ(page->RefreshTicks, 0);
  EXPECT_FALSE(page->IWCheckBox1.Checked);
  EXPECT_FALSE(page->IWTimer1.Enabled);
  EXPECT_EQ(page->IWTimer1.Interval, 5000);
  EXPECT_FALSE(BrowserTicks());
  // The call added by Step shows in neither caption, because the stopped timer ignores the tick.
  EXPECT_EQ(Step({{"__event", "IWTimer1"}}), '.');  // a stopped timer takes no tick
  for (const char* filled : {"IWChart1", "IWChart3", "IWRegion12"}) {
    EXPECT_EQ(page->FindComponent(filled)->Alignment, web::Align::Client) << filled;
  }
}

TEST_F(DashboardPageTest, TicksRefreshTheDdisAndEveryFifthAfterTheSixthEverything) {
  TickBox(true);
  EXPECT_TRUE(page->IWTimer1.Enabled);
  EXPECT_TRUE(BrowserTicks());
  // The sixth tick refreshes everything, and the seventh leaves RefreshTicks at 2. That puts the
  // next full refresh on the eleventh tick, the fourth of the nine below, and the one after on the
  // sixteenth.
  EXPECT_EQ(Ticks(7), "DDDDDFD");
  // A refresh between ticks shows everything and leaves the count alone.
  EXPECT_EQ(Step({{"__event", "IWLink19"}}), 'F');
  EXPECT_EQ(Step({{"__event", "IWImage8"}}), 'F');
  EXPECT_EQ(page->RefreshTicks, 2);
  EXPECT_EQ(Ticks(9), "DDDFDDDDF");
  EXPECT_TRUE(BrowserTicks());
}

TEST_F(DashboardPageTest, UntickingGivesOneMoreRefresh) {
  TickBox(true);
  EXPECT_EQ(Ticks(2), "DD");
  TickBox(false);
  EXPECT_TRUE(BrowserTicks());
  // The box is unticked, but the timer still runs for one more tick, which refreshes the DDIs, and
  // then it stops.
  EXPECT_EQ(Ticks(2), "D.");
  EXPECT_FALSE(BrowserTicks());
  // Ticking again goes on counting where the timer stopped.
  TickBox(true);
  // The count went on from 3: ticks 4 and 5 refresh the DDIs, 6 refreshes everything and 7 starts
  // again.
  EXPECT_EQ(Ticks(4), "DDFD");
}

TEST_F(DashboardPageTest, AFailingTickStopsTheTimerWithTheBoxTicked) {
  TickBox(true);
  EXPECT_EQ(Ticks(2), "DD");
  folder.Exec("alter table tblvrcalls rename to tblvrcalls_away");
  // This is posted directly because Step's insert would hit the renamed table. The failed tick
  // leaves RefreshTicks at 2.
  EXPECT_THROW(Post({{"__event", "IWTimer1"}, {"IWCheckBox1", "on"}}), std::exception);
  EXPECT_FALSE(page->IWTimer1.Enabled);
  EXPECT_TRUE(page->IWCheckBox1.Checked);
  EXPECT_EQ(page->RefreshTicks, 2);
  EXPECT_FALSE(BrowserTicks());

  folder.Exec("alter table tblvrcalls_away rename to tblvrcalls");
  TickBox(false);
  EXPECT_FALSE(page->IWTimer1.Enabled);
  TickBox(true);
  // Counting resumes at 3, so the fourth of these ticks, count 6, refreshes everything.
  EXPECT_EQ(Ticks(4), "DDDF");
}

TEST_F(DashboardPageTest, ComingBackStartsANewCycle) {
  TickBox(true);
  Ticks(3);
  Post({{"__event", "IWLink14"}});
  EXPECT_EQ(Answer(), "TfCallDetails");
  // The new dashboard starts stopped with a count of 0, yet its first full refresh shows the three
  // calls the earlier ticks added.
  pages::OpenPage(*session.ActivePage(), "TIWMain");
  auto* again = dynamic_cast<TIWMain*>(session.ActivePage());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->RefreshTicks, 0);
  EXPECT_FALSE(again->IWCheckBox1.Checked);
  EXPECT_FALSE(again->IWTimer1.Enabled);
  EXPECT_EQ(again->IWLink3.Caption, "3");
}

// Entries hidden by the layout work once an installation's layout shows them.
TEST_F(DashboardPageTest, MenuEntriesWorkWhereverTheLayoutShowsThem) {
  // The help entry has a file to send only when VR/WebHelp.pdf exists.
  testsupport::WriteFile(folder.Path() + "VR/WebHelp.pdf", "%PDF");
  struct Case {
    const char* link;
    const char* icon;
    bool shown;
    const char* answer;
  };
  for (const Case& c : {Case{"IWLink13", "IWImage1", true, "Dashboard"},
                        Case{"IWLink14", "IWImage4", true, "TfCallDetails"},
                        Case{"IWLink15", "IWImage5", false, "TfReports"},
                        Case{"IWLink18", "IWImage6", false, "file WebHelp.pdf"},
                        Case{"IWLink20", "IWImage7", true, "Application Closed"},
                        Case{"IWLink16", "IWImage9", false, "Settings"}}) {
    SCOPED_TRACE(c.link);
    TIWMain& dashboard = Open<TIWMain>();
    auto& link = dashboard.Find<web::Link>(c.link);
    EXPECT_EQ(link.Visible, c.shown);
    EXPECT_EQ(dashboard.Find<web::Image>(c.icon).Visible, c.shown);
    link.Visible = true;
    Post({{"__event", c.link}});
    EXPECT_EQ(Answer(), c.answer);
  }
}

TEST_F(DashboardPageTest, AFailingFirstRefreshKeepsTheAskingPage) {
  // Without tbl_ddi the new dashboard's first refresh fails, so OpenPage throws and the page that
  // asked stays active.
  folder.Exec("drop table tbl_ddi");
  Post({{"__event", "IWLink14"}});
  EXPECT_EQ(Answer(), "TfCallDetails");
  web::Page* asking = session.ActivePage();
  EXPECT_THROW(pages::OpenPage(*asking, "TIWMain"), std::exception);
  EXPECT_EQ(session.ActivePage(), asking);
}

}  // namespace
