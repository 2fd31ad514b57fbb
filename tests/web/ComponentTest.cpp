#include <gtest/gtest.h>

#include "WebTestSupport.h"
#include "web/Html.h"

namespace {

using web::FormValues;
using webtest::TestPage;

class PageTest : public ::testing::Test {
 protected:
  std::unique_ptr<web::Session> session = webtest::BareSession();
  TestPage page{*session};

  void Post(FormValues values) { page.HandlePost(values); }
};

TEST(HtmlTest, EscapesMarkupAndScriptText) {
  EXPECT_EQ(web::HtmlEscape("<a href=\"x\">&'</a>"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(web::JsString("a\"b\\</script>\n"), "\"a\\\"b\\\\\\u003c/script\\u003e\\u000a\"");
  EXPECT_EQ(web::ParseCssColor("#1DADFE"), 0x1DADFEu);
  EXPECT_FALSE(web::ParseCssColor("1DADFE"));
}

TEST_F(PageTest, ArrangesAlignedRegionsAndEscapesEveryText) {
  const std::string html = page.Render({"Alert </script> & more"});
  // Header across the top, menu down the left under it, body filling the rest.
  EXPECT_NE(
      html.find(
          "id=\"Header\" style=\"position:absolute;left:0px;top:0px;width:800px;height:50px;"),
      std::string::npos);
  EXPECT_NE(
      html.find(
          "id=\"Menu\" style=\"position:absolute;left:0px;top:50px;width:121px;height:550px;"),
      std::string::npos);
  EXPECT_NE(
      html.find(
          "id=\"Body\" style=\"position:absolute;left:121px;top:50px;width:679px;height:550px;"),
      std::string::npos);
  EXPECT_NE(html.find("id=\"Right\" style=\"position:absolute;left:680px;top:0px;width:120px;"),
            std::string::npos);
  EXPECT_NE(html.find("id=\"Middle\" style=\"position:absolute;left:100px;top:0px;width:580px;"),
            std::string::npos);
  EXPECT_NE(html.find("<title>Test &lt;page&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("Fish &amp; &lt;Chips&gt;"), std::string::npos);
  EXPECT_NE(html.find("alert(\"Alert \\u003c/script\\u003e \\u0026 more\")"), std::string::npos);
  EXPECT_EQ(html.find("Hidden1"), std::string::npos);
  EXPECT_EQ(html.find("Timer1"), std::string::npos);  // not running
}

TEST_F(PageTest, MaskedEditNeverWritesItsText) {
  page.Find<web::Edit>("Secret").Text = "hunter2";
  EXPECT_EQ(page.Render({}).find("hunter2"), std::string::npos);
}

TEST_F(PageTest, EveryRenderingGivesANewToken) {
  page.Render({});
  const std::string first = page.Token();
  page.Render({});
  EXPECT_NE(first, page.Token());
  EXPECT_EQ(first.size(), 32u);
}

TEST_F(PageTest, EventsReachOnlyShowingEnabledComponents) {
  Post({{"__event", "Button1"}});
  Post({{"__event", "Hidden1"}});
  Post({{"__event", "Disabled1"}});
  Post({{"__event", "NoSuchThing"}});
  Post({{"__event", "PlainLink"}});
  Post({{"__event", "Link1"}});
  page.Find<web::Region>("Menu").Visible = false;
  Post({{"__event", "Link1"}});
  page.Find<web::Region>("Body").Enabled = false;
  Post({{"__event", "Button1"}});
  EXPECT_EQ(page.calls, (std::vector<std::string>{"click Button1", "click Link1"}));
}

TEST_F(PageTest, EnterInAnEditRunsItsBoundHandler) {
  Post({{"__event", "Edit1"}, {"Edit1", "typed"}});
  EXPECT_EQ(page.calls, (std::vector<std::string>{"click Edit1"}));
  EXPECT_EQ(page.Find<web::Edit>("Edit1").Text, "typed");
}

TEST_F(PageTest, TimerFiresOnlyWhileRunning) {
  Post({{"__event", "Timer1"}});
  auto& timer = page.Find<web::Timer>("Timer1");
  timer.Enabled = true;
  EXPECT_NE(page.Render({}).find("tick(\"Timer1\",100)"), std::string::npos);
  Post({{"__event", "Timer1"}});
  Post({{"__event", "Timer1"}});
  EXPECT_EQ(page.calls, (std::vector<std::string>{"tick Timer1"}));
}

TEST_F(PageTest, TakesValuesOfUsableInputsOnly) {
  Post({{"Edit1", "new"},
        {"Locked", "forged"},
        {"Date1.day", "29"},
        {"Date1.month", "2"},
        {"Date1.year", "2012"},
        {"Time1", "7:05:09"},
        {"Combo1", "1"},
        {"Radio1", "2"},
        {"Check1", "on"},
        {"List1", ""}});
  EXPECT_EQ(page.Find<web::Edit>("Edit1").Text, "new");
  EXPECT_EQ(page.Find<web::Edit>("Locked").Text, "kept");
  const auto& date = page.Find<web::DateSelector>("Date1");
  EXPECT_EQ(std::tie(date.Year, date.Month, date.Day), std::make_tuple(2012, 2, 29));
  EXPECT_EQ(page.Find<web::TimeEdit>("Time1").Text(), "07:05:09");
  EXPECT_EQ(page.Find<web::TimeEdit>("Time1").TotalSeconds(), 7 * 3600 + 5 * 60 + 9);
  EXPECT_EQ(page.Find<web::ComboBox>("Combo1").ItemIndex, 1);
  EXPECT_EQ(page.Find<web::RadioGroup>("Radio1").ItemIndex, 2);
  EXPECT_TRUE(page.Find<web::CheckBox>("Check1").Checked);
  // An unticked box posts nothing.
  Post({});
  EXPECT_FALSE(page.Find<web::CheckBox>("Check1").Checked);
}

TEST_F(PageTest, CheckListTakesTickedIndexes) {
  auto& list = page.Find<web::CheckList>("List1");
  list.Items = {{"a", true}, {"b", false}, {"c", false}};
  Post({{"List1", "1,2"}});
  EXPECT_EQ(
      (std::vector<bool>{list.Items[0].checked, list.Items[1].checked, list.Items[2].checked}),
      (std::vector<bool>{false, true, true}));
}

struct BadValue {
  const char* field;
  const char* value;
  const char* message;
};

void PrintTo(const BadValue& v, std::ostream* out) {
  std::ostream& os = *out;
  os << v.field << "=" << v.value;
}

class BadValueTest : public PageTest, public ::testing::WithParamInterface<BadValue> {};

TEST_P(BadValueTest, GivesAnErrorAndChangesNothing) {
  page.Find<web::CheckList>("List1").Items = {{"a", false}};
  FormValues values = {
      {"Edit1", "changed"}, {"__event", "Button1"}, {GetParam().field, GetParam().value}};
  if (std::string(GetParam().field).rfind("Date1", 0) == 0) {
    values.insert({{"Date1.day", "31"}, {"Date1.month", "1"}, {"Date1.year", "2010"}});
  }
  try {
    page.HandlePost(values);
    FAIL() << "accepted " << GetParam().value;
  } catch (const web::InputError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(page.Find<web::Edit>("Edit1").Text, "");
  EXPECT_EQ(page.Find<web::TimeEdit>("Time1").Text(), "23:59:59");
  EXPECT_TRUE(page.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Values, BadValueTest,
                         ::testing::Values(BadValue{"Date1.day", "32", "is not a valid date"},
                                           BadValue{"Date1.month", "2",
                                                    "is not a valid date"},  // 31 February
                                           BadValue{"Date1.day", "x", "is not a valid date"},
                                           BadValue{"Date1.year", "1999", "is not a valid date"},
                                           BadValue{"Time1", "24:00:00", "is not a valid time"},
                                           BadValue{"Time1", "12:60:00", "is not a valid time"},
                                           BadValue{"Time1", "12:00", "is not a valid time"},
                                           BadValue{"Time1", "-1:00:00", "is not a valid time"},
                                           BadValue{"Combo1", "2", "is not a valid item"},
                                           BadValue{"Radio1", "-1", "is not a valid item"},
                                           BadValue{"List1", "0,1", "is not a valid selection"},
                                           BadValue{"List1", "a", "is not a valid selection"}));

TEST_F(PageTest, DateSelectorAlwaysOffersTheCurrentYear) {
  const auto& date = page.Find<web::DateSelector>("Date1");
  const auto [first, last] = date.YearRange();
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(first, 2009);
  EXPECT_EQ(last, std::max(2012, local.tm_year + 1900));
  EXPECT_EQ(date.Year, local.tm_year + 1900);  // today
  EXPECT_THROW(page.Find<web::DateSelector>("Date1").SetDate(2023, 2, 29), web::InputError);
}

TEST_F(PageTest, GridPagesAndReportsImageClicksOnShownRows) {
  auto& grid = page.Find<web::Grid>("Grid1");
  grid.SetTotalRows(5);
  for (int row = 0; row < 4; ++row) {
    grid.Cell(0, row) = "row " + std::to_string(row);
    grid.Cell(2, row) = "file" + std::to_string(row);
  }
  EXPECT_EQ(grid.PageCount(), 2);
  Post({{"__event", "Grid1.image:2"}});
  Post({{"__event", "Grid1.image:3"}});  // past the page
  Post({{"__event", "Grid1.next"}});
  Post({{"__event", "Grid1.next"}});  // stays on the last page
  EXPECT_EQ(grid.CurrentPage, 1);
  Post({{"__event", "Grid1.image:1"}});  // absolute row 4, the blank last row
  Post({{"__event", "Grid1.image:2"}});  // no such row
  Post({{"__event", "Grid1.image:x"}});
  Post({{"__event", "Grid1.prev"}});
  Post({{"__event", "Grid1.prev"}});
  EXPECT_EQ(grid.CurrentPage, 0);
  EXPECT_EQ(page.calls, (std::vector<std::string>{"image 2 2", "image 1 2"}));
  const std::string html = page.Render({});
  EXPECT_NE(html.find("row 2"), std::string::npos);
  EXPECT_EQ(html.find("row 3"), std::string::npos);      // on the next page
  EXPECT_EQ(html.find("Concealed"), std::string::npos);  // hidden column
  EXPECT_THROW(grid.Cell(0, 5), std::out_of_range);
}

TEST_F(PageTest, PlayerRendersItsTokenAndTagAttributes) {
  auto& player = page.Find<web::MediaPlayer>("Player1");
  EXPECT_EQ(page.Render({}).find("/media/"), std::string::npos);
  player.SetFileName("/tmp/x.wav");
  const std::string html = page.Render({});
  EXPECT_NE(html.find("src=\"/media/" + player.MediaToken() + "\""), std::string::npos);
  EXPECT_NE(html.find("autostart=\"true\" autoplay"), std::string::npos);
  EXPECT_EQ(page.PlayerForToken(player.MediaToken()), &player);
  EXPECT_EQ(page.PlayerForToken("nope"), nullptr);
  player.Visible = false;
  EXPECT_EQ(page.PlayerForToken(player.MediaToken()), nullptr);
}

TEST_F(PageTest, ChartDrawsActiveSeriesAsSvg) {
  auto& chart = page.Find<web::Chart>("Chart1");
  chart.SeriesNamed("Bars").Add(3, "Mon <1>", 0xFF0000);
  chart.SeriesNamed("Bars").Add(6, "Tue");
  std::string html = page.Render({});
  EXPECT_NE(html.find("<svg"), std::string::npos);
  EXPECT_NE(html.find("fill=\"#FF0000\""), std::string::npos);
  EXPECT_NE(html.find("fill=\"#8DB3E3\""), std::string::npos);
  EXPECT_NE(html.find("Mon &lt;1&gt;"), std::string::npos);
  chart.SeriesNamed("Bars").Active = false;
  chart.SeriesNamed("Pie").Active = true;
  chart.SeriesNamed("Pie").Add(1, "a");
  chart.SeriesNamed("Pie").Add(1, "b");
  html = page.Render({});
  EXPECT_NE(html.find("<path d=\"M"), std::string::npos);
  EXPECT_THROW(chart.SeriesNamed("Lines"), std::logic_error);
}

TEST_F(PageTest, UnknownComponentOrKindIsAProgrammingError) {
  EXPECT_THROW(page.Find<web::Edit>("Button1"), std::logic_error);
  EXPECT_THROW(page.Find<web::Edit>("Nothing"), std::logic_error);
}

TEST(SessionTest, PageSwitchNeedsALogin) {
  auto session = webtest::BareSession();
  session->ShowPage(std::make_unique<TestPage>(*session));
  web::Page* first = session->ActivePage();
  EXPECT_THROW(first->HandlePost({{"__event", "Switch"}}), std::runtime_error);
  EXPECT_EQ(session->ActivePage(), first);
  session->SetAuthenticated(true);
  first->HandlePost({{"__event", "Switch"}});
  EXPECT_NE(session->ActivePage(), first);
  session->FreeReleasedPages();
}

}  // namespace
