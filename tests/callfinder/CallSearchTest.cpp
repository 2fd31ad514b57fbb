/*
 * Tests the call search of the call details page. Each test logs in as a fixture user and posts a
 * complete set of filter values through Apply. It then checks the record ids the grid lists, its
 * row count, its cells and its paging. ExpectListed runs a table of such cases and also requires
 * one grid row per listed row plus a trailing blank row. Several tests first change the database
 * through folder.Exec: added calls, a renamed table, a dropped index, a text duration column. The
 * suite runs on both backends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "CallFinderFixture.h"
#include "web/Grid.h"

namespace cftest {
namespace {

// Every filter of the page at its initial value on the given day, with `changes` over them, so
// that a search depends on nothing typed before it.
web::FormValues Filters(const web::FormValues& day, const web::FormValues& changes = {}) {
  // These are the values the page starts with: the time edits span the whole day, the durations
  // run from zero up to 23:59:59, the texts are empty and radio index 0 lists both directions,
  // while 1 lists outgoing and 2 incoming only.
  web::FormValues values = {{"TIWAdvTimeEdit1", "00:00:00"},
                            {"TIWAdvTimeEdit2", "23:59:59"},
                            {"minDur", "00:00:00"},
                            {"maxDur", "23:59:59"},
                            {"IWEdit1", ""},
                            {"IWEdit2", ""},
                            {"IWEdit3", ""},
                            {"IWEdit5", ""},
                            {"IWEdit6", ""},
                            {"IWEdit7", ""},
                            {"IWRadioGroup1", "0"}};
  // The day is applied before `changes`, so a change can still override a date field; for equal
  // names the later assignment wins.
  for (const auto& [name, value] : day) values[name] = value;
  for (const auto& [name, value] : changes) values[name] = value;
  return values;
}

// One row of a case table: a label for SCOPED_TRACE, the complete form to post, and the ids the
// grid must then list.
struct SearchCase {
  const char* what;
  web::FormValues filters;
  Strings ids;  // in grid order; a call with several rows is listed once per row
};

class CallSearchTest : public CallFinderTest {
 protected:
  // The row count is always one more than the listed ids because a list of calls ends with a blank
  // row: three ids give TotalRows() == 4, and no ids give 1.
  void ExpectListed(const std::vector<SearchCase>& cases) {
    for (const SearchCase& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_THAT(Apply(c.filters), ::testing::IsEmpty());
      EXPECT_EQ(ListedIds(), c.ids);
      EXPECT_EQ(Page().gCalls.TotalRows(), static_cast<int>(c.ids.size()) + 1);
    }
  }
};

// No Apply is posted here: logging in alone runs the first search, over today's date.
TEST_P(CallSearchTest, FirstSearchListsTodaysCallsOfTheUser) {
  ASSERT_THAT(LogIn("agent"), ::testing::IsEmpty());
  // 62 is another extension's call, 63 went to a restricted DDI; 61's DDI is listed twice.
  EXPECT_EQ(ListedIds(), (Strings{"61", "61", "60"}));
  EXPECT_EQ(Page().gCalls.TotalRows(), 4);
  // Index 3 is the blank row that follows the three listed rows.
  EXPECT_TRUE(Page().RecordIds[3].empty());
  // RecordIds always has 201 entries, however few calls are listed: the 200-row cap plus the blank
  // row.
  EXPECT_EQ(Page().RecordIds.size(), 201u);
}

TEST_P(CallSearchTest, DatesAndTimesOfDay) {
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  // These are all the calls of 1 April at the default times; the cases below remove calls from
  // either end of the day.
  const Strings allDay = {"27", "26", "25", "24", "23", "22", "21", "20"};
  // Both time bounds are inclusive. "00:00:01" drops only 20, so call 20 is at 00:00:00, and an
  // end of 23:45:37 keeps all eight calls. The default maximum duration of 23:59:59 is 86399
  // seconds, which is why a call of 86400 seconds never shows.
  ExpectListed({
      {"both boundary days", Filters(DateRange(1, 3, 5, 3)), {"13", "12", "11"}},
      {"start 00:00:00 adds nothing", Filters(Day(1, 4)), allDay},
      {"start 00:00:01",
       Filters(Day(1, 4), {{"TIWAdvTimeEdit1", "00:00:01"}}),
       {"27", "26", "25", "24", "23", "22", "21"}},
      {"start 08:00:00",
       Filters(Day(1, 4), {{"TIWAdvTimeEdit1", "08:00:00"}}),
       {"27", "26", "25", "24", "23"}},
      {"end 23:45:36",
       Filters(Day(1, 4), {{"TIWAdvTimeEdit2", "23:45:36"}}),
       {"24", "23", "22", "21", "20"}},
      {"end 23:45:37 adds nothing", Filters(Day(1, 4), {{"TIWAdvTimeEdit2", "23:45:37"}}), allDay},
      {"end 23:46:00 still lists 23:50:00", Filters(Day(1, 4), {{"TIWAdvTimeEdit2", "23:46:00"}}),
       allDay},
      {"start and end",
       Filters(Day(1, 4), {{"TIWAdvTimeEdit1", "00:00:01"}, {"TIWAdvTimeEdit2", "07:59:59"}}),
       {"22", "21"}},
      {"a call of 24 hours is never listed", Filters(Day(2, 4)), {"33", "31", "30"}},
      {"min duration", Filters(Day(2, 4), {{"minDur", "00:00:01"}}), {"33", "31"}},
      {"max duration", Filters(Day(2, 4), {{"maxDur", "00:00:00"}}), {"30"}},
  });
}

TEST_P(CallSearchTest, TextsDirectionsAndDdis) {
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  const web::FormValues day = Day(3, 4);
  // The DDI text and the direction combine. An outgoing search with a DDI text lists nothing,
  // while the number text also matches the caller of outgoing calls (45 and 44).
  ExpectListed({
      {"customer and DDI duplicates are rows of their own",
       Filters(day),
       {"47", "45", "44", "44", "41", "40", "40", "40", "40"}},
      {"outgoing", Filters(day, {{"IWRadioGroup1", "1"}}), {"44", "44"}},
      {"incoming", Filters(day, {{"IWRadioGroup1", "2"}}), {"47", "41", "40", "40", "40", "40"}},
      {"outgoing to a DDI", Filters(day, {{"IWRadioGroup1", "1"}, {"IWEdit7", "03"}}), {}},
      {"DDI text", Filters(day, {{"IWEdit7", "0300"}}), {"40", "40", "40", "40"}},
      {"number", Filters(day, {{"IWEdit1", "555"}}), {"47", "41", "40", "40", "40", "40"}},
      {"number tests the caller of outgoing calls too",
       Filters(day, {{"IWEdit1", "20"}}),
       {"45", "44", "44"}},
      {"CLI name keeps the matching contacts only",
       Filters(day, {{"IWEdit2", "Beta"}}),
       {"41", "40", "40"}},
      {"extension and agent name both apply",
       Filters(day, {{"IWEdit5", "202"}, {"IWEdit6", "Bob"}}),
       {"45", "41"}},
      {"extension and another agent's name",
       Filters(day, {{"IWEdit5", "201"}, {"IWEdit6", "Bob"}}),
       {}},
      {"an extension's second name",
       Filters(day, {{"IWEdit6", "Alicia"}}),
       {"44", "44", "40", "40", "40", "40"}},
      {"% keeps its meaning", Filters(Day(4, 4), {{"IWEdit3", "5%f"}}), {"51", "50"}},
      {"_ keeps its meaning", Filters(Day(4, 4), {{"IWEdit3", "5_0"}}), {"54", "51"}},
      {"two blanks", Filters(Day(4, 4), {{"IWEdit3", "  "}}), {"52"}},
      {"one blank", Filters(Day(4, 4), {{"IWEdit3", " "}}), {"53", "52", "51", "50"}},
  });
}

// The length limit counts characters, however many bytes each takes in UTF-8.
TEST_P(CallSearchTest, SearchTextsAreCountedInCharacters) {
  // Each text must stay within 4000 characters, and the limit does not depend on bytes.
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  const auto times = [](int count, const std::string& character) {
    std::string text;
    for (int i = 0; i < count; ++i) text += character;
    return text;
  };
  const std::string refused = "A search text may hold at most 4000 characters.";
  // The four strings take one, two, three and four bytes per character, so 4000 of them range from
  // 4000 to 16000 bytes. All are accepted, and 4001 of any is refused with the same alert.
  for (const std::string character : {"e", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    EXPECT_THAT(Apply(Filters(Day(4, 4), {{"IWEdit3", times(4000, character)}})),
                ::testing::IsEmpty())
        << character;
    EXPECT_THAT(Apply(Filters(Day(4, 4), {{"IWEdit3", times(4001, character)}})),
                ::testing::ElementsAre(refused))
        << character;
  }
  // This is 2500 two-byte characters, 5000 bytes in all, in another field. It is accepted because
  // the limit counts characters.
  EXPECT_THAT(Apply(Filters(Day(4, 4), {{"IWEdit6", times(2500, "\xC3\xA9")}})),
              ::testing::IsEmpty());
}

// Directions compare as SQL Server's default collation does: letter case and trailing blanks
// do not count.
TEST_P(CallSearchTest, DirectionsIgnoreLetterCaseAndTrailingBlanks) {
  // These four calls of 6 April differ only in direction. 'i' and 'I  ' count as incoming and 'o '
  // as outgoing. ' I', with its leading blank, matches neither search.
  folder.Exec(
      "insert into tblvrcalls(record_id, calldate, calltime, destcli, callercli, duration, "
      "direction, vrfilename, callrecordid, agent_id) values "
      "(56, '2020-04-06', 36000, '777', '201', 60, 'i', 'f', 'r56.wav', '201'),"
      "(57, '2020-04-06', 36000, '777', '201', 60, 'I  ', 'f', 'r57.wav', '201'),"
      "(58, '2020-04-06', 36000, '777', '201', 60, 'o ', 'f', 'r58.wav', '201'),"
      "(59, '2020-04-06', 36000, '777', '201', 60, ' I', 'f', 'r59.wav', '201')");
  ASSERT_THAT(LogIn("agent"), ::testing::IsEmpty());
  ExpectListed({
      {"outgoing", Filters(Day(6, 4), {{"IWRadioGroup1", "1"}}), {"58"}},
      {"incoming", Filters(Day(6, 4), {{"IWRadioGroup1", "2"}}), {"57", "56"}},
  });
}

TEST_P(CallSearchTest, TheDdiListComesBeforeTheDdiText) {
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  TfCallDetails& page = Page();
  // Index 0 is "No Selection", and the others follow in sort order. Two names share DDI 0300.
  EXPECT_EQ(page.IWComboBox1.Items, (Strings{"No Selection", "Board 0200", "Private 0100",
                                             "Sales 0300", "Sales Dup 0300", "Support 0400"}));
  // As an installation that shows the list in its layout.
  page.IWComboBox1.Visible = true;
  const web::FormValues day = Day(3, 4);
  // The chosen list entry wins over the text. Index 5 ("Support 0400") with the text "0300" lists
  // call 41, whose DDI is 0400. Index 4 lists the four rows of call 40. Index 0 falls back to the
  // text.
  ExpectListed({
      {"list entry", Filters(day, {{"IWComboBox1", "5"}, {"IWEdit7", "0300"}}), {"41"}},
      {"a name listed twice", Filters(day, {{"IWComboBox1", "4"}}), {"40", "40", "40", "40"}},
      {"no selection uses the text",
       Filters(day, {{"IWComboBox1", "0"}, {"IWEdit7", "0300"}}),
       {"40", "40", "40", "40"}},
      {"outgoing", Filters(day, {{"IWComboBox1", "3"}, {"IWRadioGroup1", "1"}}), {}},
  });
}

// NULL grants open nothing and a NULL restricted DDI hides nothing.
TEST_P(CallSearchTest, UsersSeeTheirExtensionsAndGrantedDdis) {
  // Each user sees a different set of 3 April calls. "agent" also sees 42, and "listener" only
  // sees 47.
  const struct {
    const char* user;
    Strings ids;
  } cases[] = {
      {"agent", {"45", "44", "44", "42", "42", "41", "40", "40", "40", "40"}},
      {"listener", {"47"}},
      {"all", {"47", "45", "44", "44", "41", "40", "40", "40", "40"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    // The test logs in again for each user, so every case starts from that user's own first
    // search.
    ASSERT_THAT(LogIn(c.user), ::testing::IsEmpty());
    ExpectListed({{c.user, Filters(Day(3, 4)), c.ids}});
  }
}

// A long range that ends today walks the extensions' calls from the newest, where the database
// has the index for it.
TEST_P(CallSearchTest, ALongRangeUpToToday) {
  ASSERT_THAT(LogIn("agent"), ::testing::IsEmpty());
  // This gives the local date `back` days before now, by subtracting 86400 seconds per day, as the
  // three date-selector parts.
  const auto day = [](int back) {
    const std::time_t when = std::time(nullptr) - back * 86400;
    std::tm local{};
    localtime_r(&when, &local);
    return web::FormValues{{"day", std::to_string(local.tm_mday)},
                           {"month", std::to_string(local.tm_mon + 1)},
                           {"year", std::to_string(local.tm_year + 1900)}};
  };
  web::FormValues range;
  // The selector name prefixes each part, so the range runs from ten days ago to today.
  for (const auto& [part, value] : day(10)) range["TIWDateSelector1." + part] = value;
  for (const auto& [part, value] : day(0)) range["TIWDateSelector2." + part] = value;
  const Strings today = {"61", "61", "60"};
  ExpectListed({{"with the index", Filters(range), today}});
  // After the index is dropped, the same search must list exactly the same rows; the index affects
  // only how the database reads them.
  folder.Exec(std::string("drop index ") + callfinder::kNewestIndex);
  ExpectListed({{"without it", Filters(range), today}});
}

TEST_P(CallSearchTest, CellsOfACall) {
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  ASSERT_THAT(Apply(Filters(Day(3, 4), {{"IWEdit5", "202"}})), ::testing::IsEmpty());
  ASSERT_EQ(ListedIds(), (Strings{"45", "41"}));
  const web::Grid& grid = Page().gCalls;
  const auto row = [&](int r) {
    Strings cells;
    // There are 12 columns: direction, date (dd/mm/yyyy), time, DDI or dialled number, customer,
    // DDI, DDI name, duration, tag, extension, agent name, and file as "folder\file".
    for (int c = 0; c < 12; ++c) cells.push_back(grid.Cell(c, r));
    return cells;
  };
  // An outgoing call shows "N/A" as its DDI and leaves the customer and DDI name blank.
  EXPECT_EQ(row(0), (Strings{"Outgoing", "03/04/2020", "01:02:03", "777", "", "N/A", "", "02:03:04",
                             "", "202", "Bob", "f\\r45.wav"}));
  EXPECT_EQ(row(1), (Strings{"Incoming", "03/04/2020", "10:00:00", "555222", "Beta: Cy", "0400",
                             "Support", "00:01:05", "Sale", "202", "Bob", "in\\2020\\r41.wav"}));
  // Row 2 is the blank row after the two calls, and every one of its cells is empty.
  EXPECT_EQ(row(2), Strings(12, ""));

  ASSERT_THAT(Apply(Filters(Day(2, 4), {{"minDur", "00:00:05"}})), ::testing::IsEmpty());
  // With an empty folder, the file cell still starts with the backslash separator.
  EXPECT_EQ(row(0), (Strings{"Outgoing", "02/04/2020", "00:00:00", "777", "", "N/A", "", "00:00:05",
                             "", "202", "Bob", "\\r33.wav"}));
  // An extension listed twice shows one of its names.
  ASSERT_THAT(Apply(Filters(Day(3, 4), {{"IWEdit5", "201"}})), ::testing::IsEmpty());
  // Column 10 holds the agent name.
  EXPECT_EQ(grid.Cell(10, 0), "Alice");
}

TEST_P(CallSearchTest, AtMost200RowsNewestFirstDuplicatesCounted) {
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  ASSERT_THAT(Apply(Filters(Day(1, 5))), ::testing::IsEmpty());
  const TfCallDetails& page = Page();
  EXPECT_EQ(page.gCalls.TotalRows(), 201);
  // 201 rows at 15 per page take 14 pages: 13 full pages hold 195 rows, and the 14th holds the
  // last six.
  EXPECT_EQ(page.gCalls.PageCount(), 14);
  EXPECT_EQ(page.RecordIds[0], "1230");
  // Rows 5 to 8 are the four rows of call 1225. They count four times toward the cap.
  EXPECT_EQ(Strings(page.RecordIds.begin() + 5, page.RecordIds.begin() + 9), Strings(4, "1225"));
  EXPECT_EQ(page.RecordIds[9], "1224");
  // 1034 has four rows too; the 200th row is one of them.
  EXPECT_EQ(page.RecordIds[198], "1035");
  // The cap falls inside call 1034's rows, and index 200 stays the blank row.
  EXPECT_EQ(page.RecordIds[199], "1034");
  EXPECT_EQ(page.RecordIds[200], "");
}

TEST_P(CallSearchTest, AShorterSearchEmptiesTheRestAndShowsTheLastPage) {
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  ASSERT_THAT(Apply(Filters(Day(1, 5))), ::testing::IsEmpty());
  // This pages forward to the last page, index 13.
  for (int i = 0; i < 13; ++i) Post({{"__event", "gCalls.next"}});
  ASSERT_EQ(Page().gCalls.CurrentPage, 13);
  Page().gCalls.ActiveRow = 199;
  ASSERT_THAT(Apply(Filters(Day(3, 4))), ::testing::IsEmpty());
  const TfCallDetails& page = Page();
  // Nine calls leave 201 - 9 entries empty. The ids of the longer search must not linger past
  // them.
  EXPECT_EQ(std::count(page.RecordIds.begin(), page.RecordIds.end(), ""), 201 - 9);
  EXPECT_EQ(page.gCalls.TotalRows(), 10);
  // Page 0 is shown again because page 13 no longer exists, and the active row is cleared.
  EXPECT_EQ(page.gCalls.CurrentPage, 0);
  EXPECT_EQ(page.gCalls.ActiveRow, -1);
  // Row 9 is now the blank row, so stale cells of the earlier search must be gone.
  for (int c = 0; c < 12; ++c) EXPECT_EQ(page.gCalls.Cell(c, 9), "");

  ASSERT_THAT(Apply(Filters(Day(1, 1))), ::testing::IsEmpty());
  EXPECT_EQ(std::count(page.RecordIds.begin(), page.RecordIds.end(), ""), 201);
  // A day without calls leaves only the blank row.
  EXPECT_EQ(page.gCalls.TotalRows(), 1);
}

// The grid shows 15 rows a page, and a list of calls ends with a blank row, which must never be
// all that a search leaves on the page shown.
TEST_P(CallSearchTest, WhereTheCallsEndBeforeThePageShownTheLastPageWithACallShows) {
  // Each June day gets calls with record ids 2000 + 100 * day + i, at calltime i; for example,
  // June 2 gets ids 2200 to 2215.
  for (const auto& [day, calls] : {std::pair{1, 15}, {2, 16}, {3, 31}}) {
    for (int i = 0; i < calls; ++i) {
      folder.Exec(
          "insert into tblvrcalls(record_id, calldate, calltime, destcli, callercli, "
          "duration, direction, vrfilename, callrecordid, calltag, agent_id) values (" +
          std::to_string(2000 + 100 * day + i) + ", '2020-06-0" + std::to_string(day) + "', " +
          std::to_string(i) + ", '777', '201', 60, 'O', 'f', 'r.wav', null, '201')");
    }
  }
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  struct PagingCase {
    int shown;  // the page shown before the search, of 14
    int day;    // of June: 15, 16 or 31 calls; none on the 4th
    int page;   // the page shown after it
  };
  // Start from page 4 with June 1 (15 calls, 16 rows): page 1 would hold only the blank row, so
  // page 0 shows. June 2's 16 calls put call 2200 at row 15, so page 1 shows. Start from page 1
  // with June 3: page 1 still has calls and stays.
  for (const PagingCase c : {PagingCase{4, 1, 0}, {4, 2, 1}, {4, 3, 2}, {1, 3, 1}, {4, 4, 0}}) {
    SCOPED_TRACE("from page " + std::to_string(c.shown) + ", June " + std::to_string(c.day));
    ASSERT_THAT(Apply(Filters(Day(1, 5))), ::testing::IsEmpty());
    // This takes at most 14 steps toward the wanted page, so a page that cannot be reached ends in
    // the ASSERT below rather than in a loop.
    for (int i = 0; i < 14 && Page().gCalls.CurrentPage != c.shown; ++i) {
      Post({{"__event", Page().gCalls.CurrentPage < c.shown ? "gCalls.next" : "gCalls.prev"}});
    }
    ASSERT_EQ(Page().gCalls.CurrentPage, c.shown);
    ASSERT_THAT(Apply(Filters(Day(c.day, 6))), ::testing::IsEmpty());
    EXPECT_EQ(Page().gCalls.CurrentPage, c.page);
    if (c.day < 4) {
      // The first row of the page shown must hold a call.
      EXPECT_NE(Page().RecordIds.at(15 * c.page), "");
    }
  }
}

TEST_P(CallSearchTest, AFailedSearchKeepsTheLastResult) {
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  ASSERT_THAT(Apply(Filters(Day(3, 4))), ::testing::IsEmpty());
  const Strings before = ListedIds();
  const std::string cell = Page().gCalls.Cell(4, 5);

  // An impossible date and an out-of-range time are each refused with one alert.
  EXPECT_THAT(Apply(Filters(Day(31, 2))), ::testing::SizeIs(1));
  EXPECT_THAT(Apply(Filters(Day(1, 4), {{"TIWAdvTimeEdit1", "24:00:00"}})), ::testing::SizeIs(1));
  // The renamed table makes the query itself fail, and the alert names that table.
  folder.Exec("alter table tbl_ddi rename to tbl_ddi_gone");
  const Strings alerts = Apply(Filters(Day(1, 4)));
  EXPECT_THAT(alerts, ::testing::ElementsAre(::testing::HasSubstr("tbl_ddi")));

  EXPECT_EQ(ListedIds(), before);
  EXPECT_EQ(Page().gCalls.TotalRows(), static_cast<int>(before.size()) + 1);
  EXPECT_EQ(Page().gCalls.Cell(4, 5), cell);
  // After a failure the grid keeps the earlier rows, and the calls query is closed.
  EXPECT_FALSE(CurrentFeaturesDM().qCalls.Active());
}

// An installation whose duration column holds text, one of them no whole number.
TEST_P(CallSearchTest, ACallThatCannotBeReadEndsTheList) {
  folder.Exec("drop table tblvrcalls");
  folder.Exec(
      "create table tblvrcalls (record_id integer primary key, calldate varchar(255), calltime "
      "integer, destcli varchar(255), callercli varchar(255), duration varchar(255), direction "
      "varchar(255), vrfilename varchar(255), callrecordid varchar(255), calltag varchar(255), "
      "agent_id varchar(255))");
  // Calls 1 to 3 are on 3 April. Call 2's duration '12.5' is no whole number. Call 4 is on 1 May
  // so that a first search can fill the grid.
  folder.Exec(
      "insert into tblvrcalls values (1, '2020-04-03', 0, '777', '201', '60', 'O', 'f', 'a', "
      "null, '201'), (2, '2020-04-03', 0, '777', '201', '12.5', 'O', 'f', 'b', null, '201'), "
      "(3, '2020-04-03', 0, '777', '201', '70', 'O', 'f', 'c', null, '201'), (4, '2020-05-01', "
      "0, '777', '201', '1', 'O', 'f', 'd', null, '201')");
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  ASSERT_THAT(Apply(Filters(Day(1, 5))), ::testing::IsEmpty());
  // Calls are read newest first: call 3 is listed, and call 2 then stops the reading with the
  // conversion alert. Unlike a query that fails outright, the partial list replaces the earlier
  // one.
  EXPECT_THAT(Apply(Filters(Day(3, 4))),
              ::testing::ElementsAre("'12.5' is not a valid integer value"));
  EXPECT_EQ(ListedIds(), Strings{"3"});
  EXPECT_EQ(Page().gCalls.TotalRows(), 2);
  // The text '70' reads as 70 seconds, shown as 00:01:10.
  EXPECT_EQ(Page().gCalls.Cell(7, 0), "00:01:10");
  EXPECT_EQ(Page().gCalls.Cell(0, 1), "");
  EXPECT_FALSE(CurrentFeaturesDM().qCalls.Active());
}

INSTANTIATE_ON_BOTH_BACKENDS(CallSearchTest);

}  // namespace
}  // namespace cftest
