/*
 * Checks the content pages' frame. Brand colour text is turned into an RGB value. Header pictures
 * load in order, and the first one that fails ends the loading, leaving later pictures empty and
 * the strip in the layout's colour. Menu actions open a registered page, send the help file and
 * log out. Each test builds a FramePage on a session over a fresh program folder, then runs
 * LoadPageFrame or a menu call on it.
 */
#include <gtest/gtest.h>

#include "TestProgramFolder.h"
#include "WebTestSupport.h"
#include "app/UserSession.h"
#include "pages/PageRegistry.h"
#include "pages/frame/PageFrame.h"
#include "web/Media.h"
#include "web/Region.h"

namespace {

// Names match in any letter case; numbers keep red in the lowest byte. For example, 0x00FEAD1D has
// red 1D, green AD and blue FE, so it gives 0x1DADFE, and decimal 255 gives 0xFF0000. Unknown
// names, empty text, values above 0xFFFFFF and negative numbers give no colour.
TEST(BrandColourTest, NamesAndNumbersWithRedInTheLowestByte) {
  const std::vector<std::pair<std::string, std::optional<web::Color>>> cases = {
      {"0x00FEAD1D", 0x1DADFE}, {"clNavy", 0x000080},        {"CLRED", 0xFF0000},
      {"255", 0xFF0000},        {"0xFF0000", 0x0000FF},      {"clNoSuchColour", std::nullopt},
      {"", std::nullopt},       {"0x1000000", std::nullopt}, {"-1", std::nullopt}};
  for (const auto& [text, rgb] : cases) EXPECT_EQ(pages::BrandColourToRgb(text), rgb) << text;
}

// System colour names give Windows 10's default colours; clNone and clDefault name no colour.
TEST(BrandColourTest, SystemColourNames) {
  const std::vector<std::pair<std::string, std::optional<web::Color>>> cases = {
      {"clBtnFace", 0xF0F0F0},
      {"clMenu", 0xF0F0F0},
      {"clWindow", 0xFFFFFF},
      {"clBtnHighlight", 0xFFFFFF},
      {"clHighlightText", 0xFFFFFF},
      {"clWindowText", 0x000000},
      {"clBtnText", 0x000000},
      {"clMenuText", 0x000000},
      {"clCaptionText", 0x000000},
      {"clInfoText", 0x000000},
      {"clBackground", 0x000000},
      {"clHighlight", 0x0078D7},
      {"clBtnShadow", 0xA0A0A0},
      {"clGrayText", 0x6D6D6D},
      {"clInfoBk", 0xFFFFE1},
      {"clActiveCaption", 0x99B4D1},
      {"clInactiveCaption", 0xBFCDDB},
      {"clAppWorkSpace", 0xABABAB},
      {"clScrollBar", 0xC8C8C8},
      {"cl3DDkShadow", 0x696969},
      {"cl3DLight", 0xE3E3E3},
      {"CLBTNFACE", 0xF0F0F0},
      {"clActiveBorder", 0xB4B4B4},
      {"clInactiveBorder", 0xF4F7FC},
      {"clWindowFrame", 0x646464},
      {"clInactiveCaptionText", 0x000000},
      {"clGradientActiveCaption", 0xB9D1EA},
      {"clGradientInactiveCaption", 0xD7E4F2},
      {"clHotLight", 0x0066CC},
      {"clMenuHighlight", 0x3399FF},
      {"clMenuBar", 0xF0F0F0},
      {"clNone", std::nullopt},
      {"clDefault", std::nullopt}};
  for (const auto& [text, rgb] : cases) EXPECT_EQ(pages::BrandColourToRgb(text), rgb) << text;
}

// A page with the content pages' frame components, as the test page's layout names them.
class FramePage : public web::Page {
 public:
  // Builds its components from the stub page layout, so the frame's images and IWRegion10 exist
  // with the layout's own values.
  explicit FramePage(web::Session& owner)
      : web::Page(owner, BRIMCADE_WEB_TESTS "../browser/StubPage.json") {}
};

class FrameTest : public ::testing::Test {
 protected:
  testsupport::TestProgramFolder folder{"web-frame"};
  web::Session session{"frame", {}, std::make_unique<TIWUserSession>()};
  // Members are built in declaration order: folder, then session, then the scope that makes the
  // session's user data current. The scope is destroyed first.
  CurrentSessionScope scope{&UserSessionOf(session)};

  void Picture(int number) {
    // Writes header picture number at the path the frame reads. The bytes are ones the loader
    // accepts, with the number added so each file differs.
    testsupport::WriteFile(pages::HeaderPicturePath(number),
                           "\xFF\xD8\xFF picture " + std::to_string(number));
  }
};

TEST_F(FrameTest, LoadsPicturesThenColoursTheStrip) {
  for (int n : {1, 2, 3}) Picture(n);
  UserSessionOf(session).FeaturesDM->BrandColour = "0x00FEAD1D";
  FramePage page(session);
  // With pictures 1 to 3 present and a valid brand colour, every step succeeds and the strip takes
  // the parsed colour.
  pages::LoadPageFrame(page);
  EXPECT_FALSE(page.Find<web::Image>("IWImage3").PictureUrl.empty());
  EXPECT_EQ(page.Find<web::Region>("IWRegion10").Colour, 0x1DADFEu);
}

TEST_F(FrameTest, FirstFailureEndsTheStepSilently) {
  Picture(1);
  Picture(3);
  UserSessionOf(session).FeaturesDM->BrandColour = "0x00FEAD1D";
  FramePage page(session);
  pages::LoadPageFrame(page);
  EXPECT_FALSE(page.Find<web::Image>("IWImageLogo").PictureUrl.empty());
  // Picture 2 is missing, so loading stops there. The logo is set, but picture 3 is never loaded
  // although its file exists, and the valid brand colour is not applied.
  EXPECT_TRUE(page.Find<web::Image>("IWImage3").PictureUrl.empty());
  EXPECT_EQ(page.Find<web::Region>("IWRegion10").Colour, 0xFDFEF9u);  // the layout's

  for (int n : {2}) Picture(n);
  // With every picture present, text that is no colour name or number leaves the strip in the
  // layout's colour.
  UserSessionOf(session).FeaturesDM->BrandColour = "sky blue";
  FramePage second(session);
  pages::LoadPageFrame(second);
  EXPECT_EQ(second.Find<web::Region>("IWRegion10").Colour, 0xFDFEF9u);

  // A file that is no picture is as unreadable as a missing one.
  testsupport::WriteFile(pages::HeaderPicturePath(2), "not a jpeg");
  UserSessionOf(session).FeaturesDM->BrandColour = "clRed";
  FramePage third(session);
  pages::LoadPageFrame(third);
  // Picture 2 fails, so picture 3 stays empty and the valid clRed is never applied.
  EXPECT_TRUE(third.Find<web::Image>("IWImage2").PictureUrl.empty());
  EXPECT_TRUE(third.Find<web::Image>("IWImage3").PictureUrl.empty());
  EXPECT_EQ(third.Find<web::Region>("IWRegion10").Colour, 0xFDFEF9u);
}

TEST_F(FrameTest, MenuActions) {
  session.ShowPage(std::make_unique<FramePage>(session));
  web::Page& current = *session.ActivePage();
  // An unregistered page gives a clear error and the page stays.
  session.SetAuthenticated(true);
  // Opening a class name with no registered factory throws PageNotAvailable and keeps the current
  // page. Once RegisterPage adds a factory, the same call shows the page it builds.
  EXPECT_THROW(pages::OpenPage(current, "TfReports"), pages::PageNotAvailable);
  EXPECT_EQ(session.ActivePage(), &current);
  pages::RegisterPage(
      "TfReports", [](web::Session& owner) { return std::make_unique<webtest::TestPage>(owner); });
  pages::OpenPage(current, "TfReports");
  EXPECT_EQ(session.ActivePage()->ClassName(), "TestPage");

  // Help throws while VR/WebHelp.pdf is missing from the program folder. Once the file exists, the
  // outcome carries its path.
  EXPECT_THROW(pages::SendHelp(*session.ActivePage()), std::runtime_error);
  testsupport::WriteFile(folder.Path() + "VR/WebHelp.pdf", "%PDF");
  pages::SendHelp(*session.ActivePage());
  EXPECT_EQ(session.TakeOutcome().path, folder.Path() + "VR/WebHelp.pdf");

  pages::Logout(*session.ActivePage());
  const auto outcome = session.TakeOutcome();
  // Logging out ends the session with a Terminated outcome instead of showing another page.
  EXPECT_EQ(outcome.kind, web::Session::Outcome::Kind::Terminated);
  EXPECT_EQ(outcome.text, "Application Closed");
  session.FreeReleasedPages();
}

}  // namespace
