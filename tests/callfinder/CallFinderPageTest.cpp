#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "CallFinderFixture.h"
#include "pages/PageRegistry.h"
#include "pages/frame/PageFrame.h"
#include "pages/login/LoginPage.h"
#include "web/Edits.h"
#include "web/Grid.h"
#include "web/Labels.h"
#include "web/Region.h"
#include "web/Selectors.h"

namespace cftest {
namespace {

using ::testing::IsEmpty;

// Stands in for the pages that the menu opens; users of types 0 and 1 open the call finder from
// the dashboard.
class DashboardStandIn : public web::Page {
 public:
  // Its layout comes from a stub page description in the source tree; after navigation the tests
  // identify it by the class name "StubPage".
  explicit DashboardStandIn(web::Session& owner)
      : web::Page(owner, BRIMCADE_SOURCE_DIR "/tests/browser/StubPage.json") {}
};

class CallFinderPageTest : public CallFinderTest {
 protected:
  void SetUp() override {
    CallFinderTest::SetUp();
    for (const char* className : {"TIWMain", "TfReports", "TfSettings"}) {
      // The lambda captures this, so `opened` belongs to the running test. className points at a
      // string literal, which outlives the registration.
      pages::RegisterPage(className, [this, className](web::Session& owner) {
        opened.push_back(className);
        return std::make_unique<DashboardStandIn>(owner);
      });
    }
  }

  // A user of type 0 or 1 lands on the dashboard and opens the call finder from its menu.
  void OpenFromDashboard(const std::string& user) {
    // A failing ASSERT here leaves only this helper, not the calling test.
    ASSERT_THAT(LogIn(user), IsEmpty());
    // Admin users land on the dashboard after login, so the call finder has to be opened from it
    // by class name.
    pages::OpenPage(*session->ActivePage(), "TfCallDetails");
  }

  // The name must belong to a component of the active call finder, since the found component is
  // used without a check.
  bool Shown(const std::string& name) { return Page().FindComponent(name)->Showing(); }

  Strings opened;  // the page classes that were asked for
};

TEST_P(CallFinderPageTest, BuildsTheFilterFormWithItsInitialValues) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  TfCallDetails& page = Page();
  // Each row pairs a control with its label, the label's caption and the control's expected
  // position.
  const struct {
    const char* control;
    const char* label;
    const char* caption;
    int left, top;
  } form[] = {
      {"TIWDateSelector1", "IWLabel1", "Start Date", 88, 40},
      {"TIWDateSelector2", "IWLabel2", "End Date", 88, 64},
      {"TIWAdvTimeEdit1", "IWLabel3", "Start time", 88, 96},
      {"TIWAdvTimeEdit2", "IWLabel4", "End Time", 88, 120},
      {"IWEdit7", "IWLabel9", "DDI", 384, 40},
      {"IWEdit1", "IWLabel6", "Number\\CLI", 384, 64},
      {"IWEdit5", "IWLabel12", "Extension", 384, 88},
      {"minDur", "IWLabel14", "Min Duration", 384, 112},
      {"maxDur", "IWLabel15", "Max Duration", 384, 136},
      {"IWEdit3", "IWLabel8", "Call TAG", 640, 40},
      {"IWEdit2", "IWLabel7", "CLI Name", 640, 64},
      {"IWEdit6", "IWLabel13", "Agent Name", 640, 88},
      {"IWRadioGroup1", "IWLabel5", "Call Type", 640, 116},
  };
  for (const auto& f : form) {
    SCOPED_TRACE(f.control);
    const web::Component& control = *page.FindComponent(f.control);
    const auto& label = page.Find<web::Label>(f.label);
    EXPECT_EQ(label.Caption, f.caption);
    EXPECT_EQ(control.Left, f.left);
    EXPECT_EQ(control.Top, f.top);
    // The label must end at or before the control's left edge. For the DDI row, Left + Width must
    // be at most 384, so the label never overlaps its field.
    EXPECT_LT(label.Left + label.Width, f.left + 1);
    EXPECT_TRUE(control.Showing());
  }
  EXPECT_EQ(page.Find<web::Link>("IWLink2").Caption, "Call finder");
  EXPECT_EQ(page.Find<web::Link>("IWLink1").Caption, "Filters");
  EXPECT_EQ(page.Find<web::Button>("IWButton1").Caption, "Apply");
  EXPECT_FALSE(page.IWComboBox1.Visible);
  EXPECT_EQ(page.IWComboBox1.Left, 384);
  EXPECT_EQ(page.IWComboBox1.NoSelectionText, "-- No Selection --");

  // Both date selectors start at today's local date. tm_mon counts from zero and tm_year from
  // 1900, hence the +1 and +1900.
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  for (const web::DateSelector* date : {&page.TIWDateSelector1, &page.TIWDateSelector2}) {
    EXPECT_EQ(date->Day(), today.tm_mday);
    EXPECT_EQ(date->Month(), today.tm_mon + 1);
    EXPECT_EQ(date->Year(), today.tm_year + 1900);
  }
  // The time and duration filters start out spanning a whole day, from 00:00:00 to 23:59:59, so
  // they exclude nothing.
  EXPECT_EQ(page.TIWAdvTimeEdit1.Text(), "00:00:00");
  EXPECT_EQ(page.TIWAdvTimeEdit2.Text(), "23:59:59");
  EXPECT_EQ(page.minDur.Text(), "00:00:00");
  EXPECT_EQ(page.maxDur.Text(), "23:59:59");
  EXPECT_EQ(page.IWRadioGroup1.Items, (Strings{"Both", "Outgoing", "Incoming"}));
  EXPECT_EQ(page.IWRadioGroup1.ItemIndex, 0);
  for (const web::Edit* edit :
       {&page.IWEdit1, &page.IWEdit2, &page.IWEdit3, &page.IWEdit5, &page.IWEdit6, &page.IWEdit7}) {
    EXPECT_EQ(edit->Text, "");
  }
}

TEST_P(CallFinderPageTest, BuildsThePlayerStripAndTheGrid) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  TfCallDetails& page = Page();
  EXPECT_TRUE(Shown("IWImage8"));
  EXPECT_FALSE(page.IWLabel10.Visible);
  EXPECT_EQ(page.IWLabel10.Caption, "You do not have permission to play this call.");
  EXPECT_FALSE(page.TIWFadeImage1.Visible);
  EXPECT_EQ(page.TIWFadeImage1.Hint, "Download WAV File");
  EXPECT_FALSE(page.IWMPEG1.Visible);
  Strings titles;
  for (const web::GridColumn& column : page.gCalls.Columns) titles.push_back(column.Title);
  EXPECT_EQ(titles, (Strings{"Direction", "Date", "Time", "Number", "CLI Name", "DDI", "DDI Name",
                             "Duration", "Call TAG", "Extension", "Agent Name", "..."}));
  // Column 11 is the last of the twelve, the untitled "..." column, and it shows an image.
  EXPECT_TRUE(page.gCalls.Columns[11].Image);
  EXPECT_EQ(page.gCalls.RowsPerPage, 15);
  EXPECT_EQ(page.Title, "Call Finder");
  // Rendering with no request values must not throw.
  EXPECT_NO_THROW(page.Render({}));
}

TEST_P(CallFinderPageTest, MenuAndRegionByUserType) {
  const Strings menu = {"IWImage1", "IWLink14", "IWImage4", "IWLink13", "IWImage5", "IWLink15",
                        "IWImage7", "IWLink18", "IWImage9", "IWLink20", "IWImage6", "IWLink16"};
  const Strings logoutOnly = {"IWImage9", "IWLink20"};
  const struct {
    const char* user;
    Strings shown;
    bool region7;
  } cases[] = {
      {"admin", {"IWImage1", "IWLink14", "IWImage4", "IWLink13", "IWImage9", "IWLink20"}, false},
      {"agent", logoutOnly, false},
      {"listener", logoutOnly, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    // Admin (user type 1) reaches the finder from the dashboard. Agent and listener (types 2 and
    // 3) land on it straight after login. Only admin sees the home and call-finder entries, and
    // only the listener sees region 7.
    if (std::string(c.user) == "admin") {
      OpenFromDashboard(c.user);
    } else {
      ASSERT_THAT(LogIn(c.user), IsEmpty());
    }
    Strings shown;
    for (const std::string& entry : menu) {
      if (Shown(entry)) shown.push_back(entry);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(Page().IWRegion7.Visible, c.region7);
  }
}

TEST_P(CallFinderPageTest, MenuEntries) {
  // Entries that an installation shows in its layout work too.
  const struct {
    const char* entry;
    const char* opens;
  } links[] = {{"IWLink14", "TIWMain"}, {"IWLink15", "TfReports"}, {"IWLink16", "TfSettings"}};
  for (const auto& link : links) {
    SCOPED_TRACE(link.entry);
    OpenFromDashboard("admin");
    // These entries are hidden by default. They are made visible so that posting their event
    // reaches their handler.
    Page().FindComponent(link.entry)->Visible = true;
    // Logging in as admin already asked for TIWMain, the dashboard, so the list is cleared to keep
    // only the class that this click opens.
    opened.clear();
    EXPECT_THAT(Post({{"__event", link.entry}}), IsEmpty());
    EXPECT_EQ(opened, Strings{link.opens});
    EXPECT_EQ(session->ActivePage()->ClassName(), "StubPage");
  }

  OpenFromDashboard("admin");
  // IWLink13 reopens the call finder itself.
  EXPECT_THAT(Post({{"__event", "IWLink13"}}), IsEmpty());
  EXPECT_EQ(session->ActivePage()->ClassName(), "TfCallDetails");
  Page().FindComponent("IWLink18")->Visible = true;
  // The help file is written before the click, so the outcome can name it. Its answer is a file
  // while the call finder stays active.
  testsupport::WriteFile(folder.Path() + "VR/WebHelp.pdf", "%PDF");
  EXPECT_THAT(Post({{"__event", "IWLink18"}}), IsEmpty());
  EXPECT_EQ(outcome.kind, web::Session::Outcome::Kind::File);
  EXPECT_EQ(outcome.path, folder.Path() + "VR/WebHelp.pdf");
  EXPECT_EQ(session->ActivePage()->ClassName(), "TfCallDetails");

  ASSERT_THAT(LogIn("agent"), IsEmpty());
  // The logout entry ends the session with an "Application Closed" text.
  EXPECT_THAT(Post({{"__event", "IWLink20"}}), IsEmpty());
  EXPECT_EQ(outcome.kind, web::Session::Outcome::Kind::Terminated);
  EXPECT_EQ(outcome.text, "Application Closed");
}

// A failure after the frame step leaves the constructor: the page that asked stays.
TEST_P(CallFinderPageTest, AFailingConstructionKeepsTheAskingPage) {
  // Renaming a table makes the page's queries fail. When the agent logs in, the login page stays
  // and reports "Invalid Login Details". When the admin opens the page from the dashboard, the
  // call throws and the dashboard stays active. Each table is renamed back before the next step,
  // so the admin login itself succeeds.
  for (const char* table : {"tbl_ddi", "tbl_extensions"}) {
    SCOPED_TRACE(table);
    folder.Exec(std::string("alter table ") + table + " rename to gone");
    EXPECT_EQ(LogIn("agent"), Strings{"Invalid Login Details"});
    EXPECT_NE(dynamic_cast<TIWfLogin*>(session->ActivePage()), nullptr);

    folder.Exec(std::string("alter table gone rename to ") + table);
    ASSERT_THAT(LogIn("admin"), IsEmpty());
    web::Page* dashboard = session->ActivePage();
    folder.Exec(std::string("alter table ") + table + " rename to gone");
    EXPECT_THROW(pages::OpenPage(*dashboard, "TfCallDetails"), std::exception);
    EXPECT_EQ(session->ActivePage(), dashboard);
    folder.Exec(std::string("alter table gone rename to ") + table);
  }
}

TEST_P(CallFinderPageTest, ColumnSwitchesHideColumnsThatAreStillFilled) {
  // Setting N21 and N41 to 0 hides grid columns 6 (DDI Name) and 10 (Agent Name), as the expected
  // flags show.
  folder.SetIni("Column", "N21", "0");
  folder.SetIni("Column", "N41", "0");
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  const web::Grid& grid = Page().gCalls;
  std::vector<bool> visible;
  for (const web::GridColumn& column : grid.Columns) visible.push_back(column.Visible);
  EXPECT_EQ(visible, (std::vector<bool>{true, true, true, true, true, true, false, true, true, true,
                                        false, true}));
  // The hidden cells still hold their values.
  EXPECT_EQ(grid.Cell(6, 0), "Sales");
  EXPECT_EQ(grid.Cell(10, 0), "Bob");
}

// IWLink1 and IWLink2 post the form without searching. The typed extension 999 is kept in its
// edit, but the listed ids stay as they were.
TEST_P(CallFinderPageTest, FilterLinksOnlySubmit) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  const Strings listed = ListedIds();
  for (const char* link : {"IWLink1", "IWLink2"}) {
    EXPECT_THAT(Post({{"__event", link}, {"IWEdit5", "999"}}), IsEmpty());
    EXPECT_EQ(Page().IWEdit5.Text, "999");
    EXPECT_EQ(ListedIds(), listed);
  }
}

// The player controls are shown again before the failing Apply. It returns exactly one alert
// because tbl_ddi is renamed, yet it still hides them.
TEST_P(CallFinderPageTest, ApplyHidesThePlayerFirst) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  TfCallDetails& page = Page();
  const auto showPlayer = [&] {
    page.IWMPEG1.Visible = page.IWLabel10.Visible = page.TIWFadeImage1.Visible = true;
  };
  showPlayer();
  EXPECT_THAT(Apply({}), IsEmpty());
  showPlayer();
  folder.Exec("alter table tbl_ddi rename to gone");
  EXPECT_THAT(Apply({}), ::testing::SizeIs(1));
  EXPECT_FALSE(page.IWMPEG1.Visible || page.IWLabel10.Visible || page.TIWFadeImage1.Visible);
}

TEST_P(CallFinderPageTest, FrameStepColoursTheStrip) {
  // The three header pictures are written so the frame step finds them on disk.
  for (int n : {1, 2, 3}) testsupport::WriteFile(pages::HeaderPicturePath(n), "GIF89a picture");
  folder.SetIni("SYSTEM", "BrandColour", "clRed");
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  EXPECT_EQ(Page().Find<web::Region>("IWRegion10").Colour, 0xFF0000u);
  // A brand colour name that cannot be read leaves the strip in a fixed default colour.
  folder.SetIni("SYSTEM", "BrandColour", "no colour");
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  EXPECT_EQ(Page().Find<web::Region>("IWRegion10").Colour, 0x1DADFEu);
}

// Only the Sqlite backend is instantiated for this suite.
INSTANTIATE_TEST_SUITE_P(Sqlite, CallFinderPageTest, ::testing::Values(dbtest::Backend::Sqlite),
                         dbtest::BackendName);

}  // namespace
}  // namespace cftest
