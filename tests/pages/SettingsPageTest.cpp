/*
 * Checks the settings page on the content page fixture. It covers the captions each of the three
 * boxes lists, that clicking any box entry neither leaves the page nor changes its answer, that
 * every menu link is visible and leads where it should, and that a dashboard which cannot open
 * keeps the page. SetUp opens a TfSettings and keeps a pointer to it for Box and the tests.
 */
#include <gtest/gtest.h>

#include "ContentPageTest.h"
#include "pages/settings/SettingsPage.h"
#include "web/Labels.h"
#include "web/Region.h"

namespace {

class SettingsPageTest : public webtest::ContentPageTest {
 protected:
  void SetUp() override {
    ContentPageTest::SetUp();
    page = &Open<TfSettings>();
  }

  // The captions of a box's labels and links, top to bottom.
  std::vector<std::string> Box(const std::string& region) const {
    std::vector<std::string> captions;
    // Only children that are labels give a caption, in the order the region holds them. Other
    // children are skipped.
    for (const auto& child : page->Find<web::Region>(region).Children()) {
      if (const auto* label = dynamic_cast<const web::Label*>(child.get())) {
        captions.push_back(label->Caption);
      }
    }
    return captions;
  }

  TfSettings* page = nullptr;
};

TEST_F(SettingsPageTest, ShowsEveryTaskAsTextWithoutAction) {
  using Captions = std::vector<std::string>;
  EXPECT_EQ(Box("IWRegion5"),
            (Captions{" Configuration", "Create/Edit Agents", "Create/Edit Extensions",
                      "Create/Edit Call Results", "Create/Edit Customer Feedbacks",
                      "Create/Edit DDI's", "Create/Edit Customers"}));
  EXPECT_EQ(
      Box("IWRegion1"),
      (Captions{
          " Maintenance", "Archive Call Recordings",
          "For moving your recording to a network location and freeing the hard drive.",
          "Backup Call Recordings",
          "For copying your recording to a network location. This option will not free up the "
          "hard drive.",
          "Restore Call Recordings", "To restore the recording from a backup/archived location.",
          "Delete Call Recordings",
          "To delete the recordings. Once deleted, recording will not be available.",
          "Schedule archiving of call recordings",
          "For automatically moving your recording to a network location and freeing the hard "
          "drive.",
          "Alarm Settings", "To automatically send an email if call recording stops."}));
  EXPECT_EQ(Box("IWRegion3"), (Captions{" Permissions", "Create/Edit Login roles",
                                        "Add Restricted DDI's", "Assign DDI's to login roles"}));
  for (const char* region : {"IWRegion5", "IWRegion1", "IWRegion3"}) {
    for (const auto& child : page->Find<web::Region>(region).Children()) {
      // Each child's name is posted as the event, as a click would be. The page stays and still
      // answers Settings, so no entry carries an action.
      Post({{"__event", child->Name()}});
      EXPECT_EQ(session.ActivePage(), page) << child->Name();
      EXPECT_EQ(Answer(), "Settings") << child->Name();
    }
  }
}

TEST_F(SettingsPageTest, MenuShowsEveryEntryAndEachWorks) {
  // The help file must exist for IWLink18 to answer with it.
  testsupport::WriteFile(folder.Path() + "VR/WebHelp.pdf", "%PDF");
  for (const auto& [link, answer] :
       std::vector<std::pair<std::string, std::string>>{{"IWLink13", "Settings"},
                                                        {"IWLink14", "Dashboard"},
                                                        {"IWLink15", "TfCallDetails"},
                                                        {"IWLink16", "TfReports"},
                                                        {"IWLink18", "file WebHelp.pdf"},
                                                        {"IWLink21", "Application Closed"}}) {
    SCOPED_TRACE(link);
    // A fresh settings page each round, since the previous link may have left for another page or
    // closed the application.
    TfSettings& settings = Open<TfSettings>();
    EXPECT_TRUE(settings.Find<web::Link>(link).Visible);
    Post({{"__event", link}});
    EXPECT_EQ(Answer(), answer);
  }
}

TEST_F(SettingsPageTest, ADashboardThatCannotOpenKeepsTheSettingsPage) {
  folder.Exec("drop table tblvrcalls");
  // Without tblvrcalls the dashboard throws while being built, and the settings page remains the
  // active one.
  EXPECT_THROW(Post({{"__event", "IWLink14"}}), std::exception);
  EXPECT_EQ(session.ActivePage(), page);
}

}  // namespace
