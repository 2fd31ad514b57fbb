/*
 * Tests web components through TestPage, a page on a bare session: each test posts form values or
 * events and checks the recorded handler calls, the components' state or fragments of the rendered
 * HTML. The PageTest fixture owns the session and the page, and tests look components up by name
 * and kind with Find. Parameterised suites check that invalid input refuses a whole post and that
 * unconvertible input is kept until a handler reads it. Other tests cover escaping, UTF-8 repair,
 * grid paging and sorting, charts, media players, page switching and attachment headers.
 */
#include <gtest/gtest.h>

#include <regex>

#include "TestProgramFolder.h"
#include "WebTestSupport.h"
#include "web/Attachment.h"
#include "web/Chart.h"
#include "web/Edits.h"
#include "web/Grid.h"
#include "web/Html.h"
#include "web/Labels.h"
#include "web/Lists.h"
#include "web/Media.h"
#include "web/Region.h"
#include "web/Selectors.h"
#include "web/Timer.h"

namespace {

using web::FormValues;
using webtest::TestPage;

// The session is declared before the page, so it is built first and destroyed last, outliving the
// page that refers to it.
class PageTest : public ::testing::Test {
 protected:
  std::unique_ptr<web::Session> session = webtest::BareSession();
  TestPage page{*session};

  // Takes the values by value so tests can pass a braced list of name and value pairs.
  void Post(FormValues values) { page.HandlePost(values); }
};

TEST(HtmlTest, EscapesMarkupAndScriptText) {
  EXPECT_EQ(web::HtmlEscape("<a href=\"x\">&'</a>"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(web::JsString("a\"b\\</script>\n"), "\"a\\\"b\\\\\\u003c/script\\u003e\\u000a\"");
  EXPECT_EQ(web::ParseCssColor("#1DADFE"), 0x1DADFEu);
  // Without the leading '#' no colour is parsed.
  EXPECT_FALSE(web::ParseCssColor("1DADFE"));
}

// Text from a database may hold bytes that are not UTF-8; a page never does.
TEST(HtmlTest, EachSequenceThatIsNotUtf8BecomesAReplacementCharacter) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  // A lead byte followed by a byte that is not a continuation gives one replacement and the
  // follower is kept, as '(' is here; each stray byte gives its own. In the overlong and surrogate
  // forms each byte is replaced on its own, two and then three, and the last case gives four.
  const std::pair<std::string, std::string> cases[] = {
      {"Invalid\xC3\x28\xFF\xFE", "Invalid" + kReplacement + "(" + kReplacement + kReplacement},
      {"R\xC3\xA9"
       "ception \xE2\x82\xAC \xF0\x9F\x98\x80",
       "R\xC3\xA9"
       "ception \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"cut \xE2\x82", "cut " + kReplacement},  // one sequence cut off: one character
      {"\xF0\x9F\x98!", kReplacement + "!"},    // what follows stays itself
      {"\xC0\xAF \xED\xA0\x80", kReplacement + kReplacement + " " + kReplacement + kReplacement +
                                    kReplacement},  // overlong form, surrogate
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
  };
  // These texts hold nothing else to escape, so JsString differs from HtmlEscape only by the
  // surrounding quotes.
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(web::HtmlEscape(text), shown) << text;
    EXPECT_EQ(web::JsString(text), "\"" + shown + "\"") << text;
  }
}

TEST_F(PageTest, ArrangesAlignedRegionsAndEscapesEveryText) {
  const std::string html = page.Render({"Alert </script> & more"});
  // Header across the top, menu down the left under it, body filling the rest.
  EXPECT_NE(
      html.find(
          "id=\"Header\" style=\"position:absolute;left:0px;top:0px;width:800px;height:50px;"),
      std::string::npos);
  // The page is 800 by 600: the menu starts under the 50-pixel header and takes the remaining 550
  // of the height, and the body takes the width right of the menu, 800 - 121 = 679.
  EXPECT_NE(
      html.find(
          "id=\"Menu\" style=\"position:absolute;left:0px;top:50px;width:121px;height:550px;"),
      std::string::npos);
  EXPECT_NE(
      html.find(
          "id=\"Body\" style=\"position:absolute;left:121px;top:50px;width:679px;height:550px;"),
      std::string::npos);
  // Right ends at the page's right edge, 680 + 120 = 800, and Middle starts at 100 and ends where
  // Right starts, 100 + 580 = 680.
  EXPECT_NE(html.find("id=\"Right\" style=\"position:absolute;left:680px;top:0px;width:120px;"),
            std::string::npos);
  EXPECT_NE(html.find("id=\"Middle\" style=\"position:absolute;left:100px;top:0px;width:580px;"),
            std::string::npos);
  EXPECT_NE(html.find("<title>Test &lt;page&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("Fish &amp; &lt;Chips&gt;"), std::string::npos);
  // The alert goes in the page's script, where no text may end the script element.
  EXPECT_NE(html.find("\"alerts\":[\"Alert \\u003c/script\\u003e \\u0026 more\"]"),
            std::string::npos);
  // The raw text must appear nowhere in the page, not only outside the script.
  EXPECT_EQ(html.find("</script> &"), std::string::npos);
  // A hidden component, and a timer that is not running, leave no trace in the HTML.
  EXPECT_EQ(html.find("Hidden1"), std::string::npos);
  EXPECT_EQ(html.find("Timer1"), std::string::npos);  // not running
}

TEST_F(PageTest, MaskedEditNeverWritesItsText) {
  page.Find<web::Edit>("Secret").Text = "hunter2";
  const std::string html = page.Render({});
  EXPECT_EQ(html.find("hunter2"), std::string::npos);
  // Unnamed, so not posted, until something is typed into it.
  EXPECT_EQ(html.find(" name=\"Secret\""), std::string::npos);
  // The input gets its name only when the browser fires oninput, so an untouched field is absent
  // from the post.
  EXPECT_NE(html.find("data-name=\"Secret\" oninput=\"this.name=this.getAttribute('data-name')\""),
            std::string::npos);
  // A post without the field leaves the edit's text as it was.
  Post({{"__event", "Button1"}});
  EXPECT_EQ(page.Find<web::Edit>("Secret").Text, "hunter2");
}

TEST_F(PageTest, EveryRenderingGivesANewToken) {
  page.Render({});
  const std::string first = page.Token();
  page.Render({});
  EXPECT_NE(first, page.Token());
  // Each render replaces the token, which is 32 characters long.
  EXPECT_EQ(first.size(), 32u);
}

TEST_F(PageTest, EventsReachOnlyShowingEnabledComponents) {
  // Only two of these events reach a handler: the hidden and disabled components, the unknown name
  // and PlainLink record nothing.
  Post({{"__event", "Button1"}});
  Post({{"__event", "Hidden1"}});
  Post({{"__event", "Disabled1"}});
  Post({{"__event", "NoSuchThing"}});
  Post({{"__event", "PlainLink"}});
  Post({{"__event", "Link1"}});
  // Hiding the Menu region stops Link1 and disabling Body stops Button1, so a region's visibility
  // and enabled state apply to the components inside it.
  page.Find<web::Region>("Menu").Visible = false;
  Post({{"__event", "Link1"}});
  page.Find<web::Region>("Body").Enabled = false;
  Post({{"__event", "Button1"}});
  EXPECT_EQ(page.calls, (std::vector<std::string>{"click Button1", "click Link1"}));
}

TEST_F(PageTest, EnterInAnEditRunsItsBoundHandler) {
  // The edit's posted text is taken, and its bound handler runs.
  Post({{"__event", "Edit1"}, {"Edit1", "typed"}});
  EXPECT_EQ(page.calls, (std::vector<std::string>{"click Edit1"}));
  EXPECT_EQ(page.Find<web::Edit>("Edit1").Text, "typed");
}

TEST_F(PageTest, TimerFiresOnlyWhileRunning) {
  Post({{"__event", "Timer1"}});
  auto& timer = page.Find<web::Timer>("Timer1");
  timer.Enabled = true;
  // While enabled, the render lists the timer with the value 100 under "timers".
  EXPECT_NE(page.Render({}).find("\"timers\":{\"Timer1\":100}"), std::string::npos);
  Post({{"__event", "Timer1"}});
  Post({{"__event", "Timer1"}});
  EXPECT_EQ(page.calls, (std::vector<std::string>{"tick Timer1"}));
}

TEST_F(PageTest, TakesValuesOfUsableInputsOnly) {
  // Locked refuses the forged value; the three date parts are combined into one date; the time is
  // written back with two digits per part and is 7 * 3600 + 5 * 60 + 9 = 25509 seconds; an empty
  // List1 value is an empty selection.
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
  EXPECT_EQ(std::make_tuple(date.Year(), date.Month(), date.Day()), std::make_tuple(2012, 2, 29));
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
  // The value is a comma-separated list of zero-based indexes that replaces the whole selection,
  // so item 0 loses its tick.
  Post({{"List1", "1,2"}});
  EXPECT_EQ(
      (std::vector<bool>{list.Items[0].checked, list.Items[1].checked, list.Items[2].checked}),
      (std::vector<bool>{false, true, true}));
}

// One rejected input: the form field, the value sent and a fragment the error message must
// contain.
struct BadValue {
  const char* field;
  const char* value;
  const char* message;
};

// Google Test calls this overload to print the parameter in failure output, as field=value.
void PrintTo(const BadValue& v, std::ostream* out) {
  std::ostream& os = *out;
  os << v.field << "=" << v.value;
}

class BadValueTest : public PageTest, public ::testing::WithParamInterface<BadValue> {};

// The post holds a valid edit change and a button event beside the bad value; the checks after the
// catch show the whole post is refused: no field changes, Time1 keeps its starting 23:59:59, and
// no handler runs.
TEST_P(BadValueTest, GivesAnErrorAndChangesNothing) {
  page.Find<web::CheckList>("List1").Items = {{"a", false}};
  FormValues values = {
      {"Edit1", "changed"}, {"__event", "Button1"}, {GetParam().field, GetParam().value}};
  // For a date part the other parts get valid values, so only the part under test can make the
  // date invalid; rfind from position 0 is a prefix test.
  if (std::string(GetParam().field).rfind("Date1", 0) == 0) {
    values.insert({{"Date1.day", "31"}, {"Date1.month", "1"}, {"Date1.year", "2010"}});
  }
  try {
    page.HandlePost(values);
    // Reached only when no InputError was thrown.
    FAIL() << "accepted " << GetParam().value;
  } catch (const web::InputError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(page.Find<web::Edit>("Edit1").Text, "");
  EXPECT_EQ(page.Find<web::TimeEdit>("Time1").Text(), "23:59:59");
  EXPECT_TRUE(page.calls.empty());
}

// Day 32 and a non-number day fail as dates, and 1999 lies before the first year the selector
// offers; Combo1 index 2 and Radio1 index -1 lie outside their items; List1 has one item, so index
// 1 in "0,1" is out of range, and "a" is no index.
INSTANTIATE_TEST_SUITE_P(Values, BadValueTest,
                         ::testing::Values(BadValue{"Date1.day", "32", "is not a valid date"},
                                           BadValue{"Date1.day", "x", "is not a valid date"},
                                           BadValue{"Date1.year", "1999", "is not a valid date"},
                                           BadValue{"Combo1", "2", "is not a valid item"},
                                           BadValue{"Radio1", "-1", "is not a valid item"},
                                           BadValue{"List1", "0,1", "is not a valid selection"},
                                           BadValue{"List1", "a", "is not a valid selection"}));

// Values that the page can show but not convert: kept as sent, rendered as sent, and an error only
// for the handler that reads them.
struct HeldValue {
  // The form field whose value replaces its entry in a valid base post.
  const char* field;
  const char* value;
  // A fragment the next render must contain, showing the value as it was sent.
  const char* shown;
  // The exact text of the error raised when a handler reads the value.
  const char* message;
};

void PrintTo(const HeldValue& v, std::ostream* out) {
  std::ostream& os = *out;
  os << v.field << "=" << v.value;
}

class HeldValueTest : public PageTest, public ::testing::WithParamInterface<HeldValue> {};

// The post itself succeeds and Button1 runs; only the Read event throws, and Logout afterwards
// still ends the session, so the held value blocks nothing else.
TEST_P(HeldValueTest, IsKeptAndFailsOnlyWhereRead) {
  FormValues values = {
      {"Date1.day", "31"}, {"Date1.month", "1"}, {"Date1.year", "2010"}, {"__event", "Button1"}};
  // Replaces one part of the valid base; month 2 with day 31, for example, gives a day that does
  // not exist.
  values[GetParam().field] = GetParam().value;
  Post(values);
  EXPECT_EQ(page.calls, std::vector<std::string>{"click Button1"});
  EXPECT_NE(page.Render({}).find(GetParam().shown), std::string::npos);
  try {
    Post({{"__event", "Read"}});
    FAIL() << "read " << GetParam().value;
  } catch (const web::InputError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
  Post({{"__event", "Logout"}});
  EXPECT_EQ(session->TakeOutcome().kind, web::Session::Outcome::Kind::Terminated);
}

INSTANTIATE_TEST_SUITE_P(
    Values, HeldValueTest,
    ::testing::Values(
        HeldValue{"Date1.month", "2", "<option value=\"2\" selected>February",
                  "'31/02/2010' is not a valid date"},
        HeldValue{"Time1", "24:00:00", "value=\"24:00:00\"", "'24:00:00' is not a valid time"},
        HeldValue{"Time1", "12:00", "value=\"12:00\"", "'12:00' is not a valid time"},
        HeldValue{"Time1", "<b>", "value=\"&lt;b&gt;\"", "'<b>' is not a valid time"}));

TEST_F(PageTest, DateSelectorAlwaysOffersTheCurrentYear) {
  const auto& date = page.Find<web::DateSelector>("Date1");
  // The year list starts at a fixed first year and ends at the later of a fixed last year and the
  // current year; the selector starts on today's year.
  const auto [first, last] = date.YearRange();
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(first, 2009);
  EXPECT_EQ(last, std::max(2012, local.tm_year + 1900));
  EXPECT_EQ(date.Year(), local.tm_year + 1900);  // today
  // Day 29 of February does not exist in that year, so SetDate throws.
  EXPECT_THROW(page.Find<web::DateSelector>("Date1").SetDate(2023, 2, 29), web::InputError);
}

TEST_F(PageTest, GridPagesAndReportsImageClicksOnShownRows) {
  auto& grid = page.Find<web::Grid>("Grid1");
  // With 5 rows in 2 pages and image:3 already past the first page, a page holds 3 rows: 0 to 2,
  // then 3 and 4.
  grid.SetTotalRows(5);
  for (int row = 0; row < 4; ++row) {
    grid.SetCell(0, row, "row " + std::to_string(row));
    grid.SetCell(2, row, "file" + std::to_string(row));
  }
  EXPECT_EQ(grid.PageCount(), 2);
  // Image events carry the index on the shown page; only indexes of rows on that page reach the
  // handler.
  Post({{"__event", "Grid1.image:2"}});
  Post({{"__event", "Grid1.image:3"}});  // past the page
  Post({{"__event", "Grid1.next"}});
  Post({{"__event", "Grid1.next"}});  // stays on the last page
  EXPECT_EQ(grid.CurrentPage, 1);
  // Row 4 was counted by SetTotalRows but never filled, and its click still reaches the handler.
  Post({{"__event", "Grid1.image:1"}});  // absolute row 4, the blank last row
  Post({{"__event", "Grid1.image:2"}});  // no such row
  // A non-number index is ignored.
  Post({{"__event", "Grid1.image:x"}});
  Post({{"__event", "Grid1.prev"}});
  // From the last page the first prev reaches page 0 and the second stays there.
  Post({{"__event", "Grid1.prev"}});
  EXPECT_EQ(grid.CurrentPage, 0);
  EXPECT_EQ(page.calls, (std::vector<std::string>{"image 2 2", "image 1 2"}));
  const std::string html = page.Render({});
  EXPECT_NE(html.find("row 2"), std::string::npos);
  EXPECT_EQ(html.find("row 3"), std::string::npos);      // on the next page
  EXPECT_EQ(html.find("Concealed"), std::string::npos);  // hidden column
  // Row 5 equals the total row count, one past the last row.
  EXPECT_THROW(grid.Cell(0, 5), std::out_of_range);
}

TEST_F(PageTest, PlayerRendersItsTokenAndTagAttributes) {
  auto& player = page.Find<web::MediaPlayer>("Player1");
  // Without a file name the player writes no media source.
  EXPECT_EQ(page.Render({}).find("/media/"), std::string::npos);
  player.SetFileName("/tmp/x.wav");
  const std::string html = page.Render({});
  // The source joins the session's media handle and the player's own token under /media/.
  EXPECT_NE(html.find("src=\"/media/" + session->MediaHandle() + player.MediaToken() + "\""),
            std::string::npos);
  EXPECT_NE(html.find("autostart=\"true\" autoplay"), std::string::npos);
  EXPECT_EQ(html.find("nodownload"), std::string::npos);
  player.AllowDownload = false;
  // Turning downloads off adds the nodownload hint and blocks the context menu.
  EXPECT_NE(page.Render({}).find("controlsList=\"nodownload\" oncontextmenu=\"return false\""),
            std::string::npos);
  // Token lookup finds only a visible player with that exact token.
  EXPECT_EQ(page.PlayerForToken(player.MediaToken()), &player);
  EXPECT_EQ(page.PlayerForToken("nope"), nullptr);
  player.Visible = false;
  EXPECT_EQ(page.PlayerForToken(player.MediaToken()), nullptr);
}

TEST_F(PageTest, ChartDrawsActiveSeriesAsSvg) {
  auto& chart = page.Find<web::Chart>("Chart1");
  // A point with a colour is drawn in it; a point without one is drawn in #8DB3E3.
  chart.SeriesNamed("Bars").Add(3, "Mon <1>", 0xFF0000);
  chart.SeriesNamed("Bars").Add(6, "Tue");
  std::string html = page.Render({});
  EXPECT_NE(html.find("<svg"), std::string::npos);
  EXPECT_NE(html.find("fill=\"#FF0000\""), std::string::npos);
  EXPECT_NE(html.find("fill=\"#8DB3E3\""), std::string::npos);
  EXPECT_NE(html.find("Mon &lt;1&gt;"), std::string::npos);
  chart.SeriesNamed("Bars").Active = false;
  // With the pie series active instead, the slices are drawn as SVG paths.
  chart.SeriesNamed("Pie").Active = true;
  chart.SeriesNamed("Pie").Add(1, "a");
  chart.SeriesNamed("Pie").Add(1, "b");
  html = page.Render({});
  EXPECT_NE(html.find("<path d=\"M"), std::string::npos);
  // A series name the chart does not have throws.
  EXPECT_THROW(chart.SeriesNamed("Lines"), std::logic_error);
}

TEST_F(PageTest, UnknownComponentOrKindIsAProgrammingError) {
  // A component of the wrong kind or an unknown name is a logic_error, not an InputError.
  EXPECT_THROW(page.Find<web::Edit>("Button1"), std::logic_error);
  EXPECT_THROW(page.Find<web::Edit>("Nothing"), std::logic_error);
}

TEST(SessionTest, PageSwitchNeedsALogin) {
  auto session = webtest::BareSession();
  session->ShowPage(std::make_unique<TestPage>(*session));
  web::Page* first = session->ActivePage();
  // Switching pages without a login throws and leaves the first page active.
  EXPECT_THROW(first->HandlePost({{"__event", "Switch"}}), std::runtime_error);
  EXPECT_EQ(session->ActivePage(), first);
  session->SetAuthenticated(true);
  first->HandlePost({{"__event", "Switch"}});
  EXPECT_NE(session->ActivePage(), first);
  session->FreeReleasedPages();
}

// The HTML of a component without children, up to the next component of the page.
std::string Part(const std::string& html, const std::string& id) {
  // The leading space keeps attributes such as data-id from matching.
  const size_t start = html.find(" id=\"" + id + "\"");
  if (start == std::string::npos) return {};
  // When no later id follows, npos - start exceeds the length and substr takes the rest of the
  // HTML.
  return html.substr(start, html.find(" id=\"", start + 1) - start);
}

class GridSortTest : public PageTest {
 protected:
  // Initialised after the base class has built the page, so Find works here.
  web::Grid& grid = page.Find<web::Grid>("Grid2");

  void SetUp() override {
    // Name, calls, duration; the blank row that follows the results last.
    const std::vector<std::array<const char*, 3>> rows = {{"carol", "9", "100:00:00"},
                                                          {"alice", "10", "00:09:59"},
                                                          {"bob", "-2.5", "10:00:00"},
                                                          {"", "", ""}};
    // Rows are filled in order 0 to 3, so FilledRow(r) equals r until a sort moves them.
    grid.SetTotalRows(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
      for (int c = 0; c < 3; ++c) grid.SetCell(c, static_cast<int>(r), rows[r][c]);
    }
  }

  // Each shown row's name and the row it was filled at.
  std::vector<std::string> Rows() const {
    std::vector<std::string> shown;
    for (int r = 0; r < grid.TotalRows(); ++r) {
      // Each entry is name@filled-row, so the checks show where every row came from; the blank row
      // shows as "@3".
      shown.push_back(grid.Cell(0, r) + "@" + std::to_string(grid.FilledRow(r)));
    }
    return shown;
  }
};

TEST_F(GridSortTest, HeaderClicksSortWholeRowsNumbersAndDurationsByValue) {
  using Names = std::vector<std::string>;
  grid.ActiveRow = 1;  // alice
  grid.CurrentPage = 1;
  // Calls sort as numbers, -2.5 < 9 < 10, where text order would put "10" before "9"; the blank
  // row stays last.
  Post({{"__event", "Grid2.sort:1"}});
  EXPECT_EQ(Rows(), (Names{"bob@2", "carol@0", "alice@1", "@3"}));
  EXPECT_EQ(grid.Cell(2, 2), "00:09:59");  // the row's other cells came along
  // The active row follows its row from 1 to 2, and the grid goes back to its first page.
  EXPECT_EQ(grid.ActiveRow, 2);
  EXPECT_EQ(grid.CurrentPage, 0);
  // The sorted column's header shows the ascending marker.
  EXPECT_NE(page.Render({}).find(">Calls &#9650;</th>"), std::string::npos);

  Post({{"__event", "Grid2.sort:1"}});  // again: the other way round, blank row still last
  EXPECT_EQ(Rows(), (Names{"alice@1", "carol@0", "bob@2", "@3"}));
  // The second click shows the descending marker.
  EXPECT_NE(page.Render({}).find(">Calls &#9660;</th>"), std::string::npos);

  // Durations sort by value, 00:09:59 < 10:00:00 < 100:00:00, whereas as text "100:00:00" comes
  // before "10:00:00".
  Post({{"__event", "Grid2.sort:2"}});
  EXPECT_EQ(Rows(), (Names{"alice@1", "bob@2", "carol@0", "@3"}));
  Post({{"__event", "Grid2.sort:0"}});
  EXPECT_EQ(Rows(), (Names{"alice@1", "bob@2", "carol@0", "@3"}));
  // The row the active row follows is first again, so the active row is 0.
  EXPECT_EQ(grid.ActiveRow, 0);

  // Columns that do not exist, and grids without sorting, stay as they are.
  Post({{"__event", "Grid2.sort:9"}});
  Post({{"__event", "Grid2.sort:x"}});
  // The ignored clicks leave column 0 as the sort column.
  EXPECT_EQ(grid.SortColumn, 0);
  auto& unsorted = page.Find<web::Grid>("Grid1");
  unsorted.SetTotalRows(2);
  unsorted.SetCell(0, 0, "b");
  unsorted.SetCell(0, 1, "a");
  Post({{"__event", "Grid1.sort:0"}});
  EXPECT_EQ(unsorted.Cell(0, 0), "b");
  // A grid without sorting writes no sort links.
  EXPECT_EQ(Part(page.Render({}), "Grid1").find("sort:"), std::string::npos);

  // A new fill starts from the order filled.
  grid.ClearCells();
  // -1 means no sort column.
  EXPECT_EQ(grid.SortColumn, -1);
  EXPECT_EQ(Rows(), (Names{"@0", "@1", "@2", "@3"}));
}

TEST_F(GridSortTest, RendersLayoutFontsAndNoPictureWhereTheGridHasNone) {
  grid.SetCell(3, 0, "Recording1.wav");
  const std::string html = Part(page.Render({}), "Grid2");
  // Header and body rows get their own fonts, each with fallbacks.
  EXPECT_NE(html.find("font-family:'Arial','Liberation Sans',sans-serif;font-size:11pt;"
                      "font-weight:bold;\"><th"),
            std::string::npos);
  EXPECT_NE(html.find("<tbody style=\"font-family:'Tahoma','Liberation Sans',sans-serif;"
                      "font-size:10pt;\">"),
            std::string::npos);
  // Grid2 has no picture column, so the file name is plain centred text.
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("<td style=\"text-align:center\">Recording1.wav</td>"), std::string::npos);
}

TEST_F(PageTest, ChartTurnsAndThinsLabelsThatWouldOverlap) {
  auto& chart = page.Find<web::Chart>("Chart1");
  chart.Height = 240;
  auto& bars = chart.SeriesNamed("Bars");
  for (const char* day : {"Mon", "Tue", "Wed"}) bars.Add(1, day);
  std::string html = page.Render({});
  // Three short labels fit side by side, so none is turned.
  EXPECT_EQ(html.find("rotate("), std::string::npos);
  for (const char* day : {">Mon<", ">Tue<", ">Wed<"}) EXPECT_NE(html.find(day), std::string::npos);

  bars.Clear();
  // Forty labels cannot all fit: they are turned by -45 degrees and thinned, so between 5 and 39
  // are drawn, each at least 14 apart.
  for (int day = 1; day <= 40; ++day) bars.Add(day, std::to_string(day) + "/12/2024");
  html = page.Render({});
  // Captures the x position around which each turned label is rotated.
  static const std::regex kTurned("rotate\\(-45 ([0-9.]+) ");
  std::vector<double> positions;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kTurned);
       it != std::sregex_iterator(); ++it) {
    positions.push_back(std::stod((*it)[1].str()));
  }
  ASSERT_GE(positions.size(), 5u);
  EXPECT_LT(positions.size(), 40u);
  for (size_t i = 1; i < positions.size(); ++i) EXPECT_GE(positions[i] - positions[i - 1], 14.0);
  EXPECT_NE(html.find(">1/12/2024<"), std::string::npos);
  // Labels that fit in the room below the axis are kept whole.
  EXPECT_NE(html.find(">10/12/2024<"), std::string::npos);  // whole, as there is room
  // One too long for the room below the axis is cut.
  bars.Points.front().label = "Customer services, second floor, east wing";
  html = page.Render({});
  // The too-long label keeps 12 characters and gets an ellipsis.
  EXPECT_NE(html.find(">Customer ser\u2026<"), std::string::npos);
}

TEST_F(PageTest, PagesAreUtf8AndNonAsciiTextRendersEscaped) {
  page.Find<web::Label>("Caption1").Caption = "Zo\u00eb & J\u00fcrgen \u2013 \u6771\u4eac";
  auto& grid = page.Find<web::Grid>("Grid1");
  grid.SetTotalRows(1);
  grid.SetCell(0, 0, "S\u00f8ren <Ltd>");
  const std::string html = page.Render({"Gr\u00fc\u00dfe"});
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  // Both the page and its form name UTF-8, so the browser posts text back in the same encoding.
  EXPECT_NE(html.find("accept-charset=\"utf-8\""), std::string::npos);
  // No other character set is named anywhere (the page's random tokens are hex digits, so a
  // search for the digits of one would fail by chance).
  static const std::regex kCharset("charset=\"?([^\"; >]*)", std::regex::icase);
  // Every charset= in the page, in any letter case and with or without quotes, must name utf-8.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kCharset);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1].str(), "utf-8");
  }
  // Non-ASCII characters stay as they are; only markup characters are escaped.
  EXPECT_NE(html.find("Zo\u00eb &amp; J\u00fcrgen \u2013 \u6771\u4eac"), std::string::npos);
  EXPECT_NE(html.find(">S\u00f8ren &lt;Ltd&gt;<"), std::string::npos);
  EXPECT_NE(html.find("\"alerts\":[\"Gr\u00fc\u00dfe\"]"), std::string::npos);
  // The HTTP content type names UTF-8 too.
  EXPECT_NE(std::string(web::kPageContentType).find("charset=utf-8"), std::string::npos);
}

TEST(SessionTest, AttachmentGoesOutUnderItsDownloadName) {
  // The stored file lives in a temporary program folder that is deleted when the test ends.
  testsupport::TestProgramFolder folder{"web-send"};
  const std::string stored = folder.Path() + "Files/Recording1_5.wav";
  testsupport::WriteFile(stored, "RIFF");
  auto session = webtest::BareSession();
  session->ShowPage(std::make_unique<TestPage>(*session));
  auto& page = dynamic_cast<TestPage&>(*session->ActivePage());
  page.fileToSend = stored;
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Sets the download name, posts Send, checks that the outcome sends the stored file and returns
  // its headers for comparison.
  const auto send = [&](const std::string& downloadName) {
    page.downloadName = downloadName;
    page.HandlePost({{"__event", "Send"}});
    const auto outcome = session->TakeOutcome();
    EXPECT_EQ(outcome.kind, web::Session::Outcome::Kind::File);
    EXPECT_EQ(outcome.path, stored);
    return outcome.headers;
  };
  // An empty download name falls back to the stored file's own name.
  EXPECT_EQ(send(""),
            (Headers{{"Content-Disposition", "attachment; filename=\"Recording1_5.wav\""}}));
  EXPECT_EQ(send("Call 5.wav"),
            (Headers{{"Content-Disposition", "attachment; filename=\"Call 5.wav\""}}));
  // In the plain filename each non-ASCII character and each quote becomes '_' and CR LF are
  // dropped; filename* carries the name percent-encoded in UTF-8, also without CR LF.
  EXPECT_EQ(web::AttachmentDisposition("M\u00fcller \"Q3\"\r\n.csv"),
            "attachment; filename=\"M_ller _Q3_.csv\"; "
            "filename*=UTF-8''M%C3%BCller%20%22Q3%22.csv");
}

}  // namespace
