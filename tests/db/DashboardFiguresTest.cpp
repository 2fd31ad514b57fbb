/*
 * Tests the figures on the dashboard page that a successful login leads to, on both backends. Each
 * case replaces tblvrcalls with calls dated relative to today's local date, logs in through the
 * login page, and reads the page's summary captions, its week chart, its five-row DDI table and
 * its DDI chart. Chart points are reduced to Bars, and highlighting is checked through the two
 * known colours.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "DbTestSupport.h"
#include "app/UserSession.h"
#include "pages/PageRegistry.h"
#include "pages/dashboard/DashboardFigures.h"
#include "pages/dashboard/DashboardPage.h"
#include "pages/login/LoginPage.h"
#include "web/Chart.h"
#include "web/Session.h"

namespace {

// One tblvrcalls row, dated daysBack days before today; extension goes into agent_id and destcli
// holds the called DDI.
struct Call {
  int daysBack;
  const char* direction;
  const char* duration;  // SQL literal
  const char* extension;
  const char* destcli;
};

struct Bar {
  std::string label;
  double value;
  bool highlighted;
  bool operator==(const Bar&) const = default;
};

// Lets gtest print a Bar in failure messages.
void PrintTo(const Bar& bar, std::ostream* out) {
  *out << bar.label << "=" << bar.value << (bar.highlighted ? " highlighted" : "");
}

using Texts = std::vector<std::string>;
using Bars = std::vector<Bar>;

std::string IsoDay(int daysBack) {
  return dbtest::LocalDate(daysBack, "%Y-%m-%d");
}

// The day/month/year form in which the week chart labels its days.
std::string LabelDay(int daysBack) {
  return dbtest::LocalDate(daysBack, "%d/%m/%Y");
}

// Any point with a colour other than the two known ones fails the expectation.
Bars BarsOf(const web::ChartSeries& series) {
  Bars bars;
  for (const auto& point : series.Points) {
    EXPECT_TRUE(point.colour == pages::kHighlightedBar || point.colour == pages::kOrdinaryBar);
    bars.push_back({point.label, point.value, point.colour == pages::kHighlightedBar});
  }
  return bars;
}

// Users "one" (extension 201) and "two" (extension 202); DDI 400 has no name.
class DashboardFigures : public dbtest::DataModuleTest {
 protected:
  // Both logins use their name as the password; user "one" has type 1 and "two" has type 0.
  void SetUp() override {
    DataModuleTest::SetUp();
    pages::RegisterPages();
    folder.Exec(
        "insert into tbl_login(id, name, pass, usertype) values (1, 'one', 'one', 1), "
        "(2, 'two', 'two', 0)");
    folder.Exec("insert into tbl_user_extensions(id, extno) values (1, '201'), (2, '202')");
    folder.Exec(
        "insert into tbl_ddi(ddi, ddiname) values ('100', 'Sales'), ('200', 'Support'), "
        "('300', 'Accounts')");
  }

  // The scope points into the session's user session, so it is destroyed before the session.
  void TearDown() override {
    scope.reset();
    session.reset();
  }

  // Replaces every call; duration is spliced in as an SQL literal, so "12.5" is stored as a real
  // number.
  void Calls(const std::vector<Call>& calls) {
    folder.Exec("delete from tblvrcalls");
    for (const Call& call : calls) {
      folder.Exec(
          "insert into tblvrcalls(calldate, direction, duration, agent_id, destcli) "
          "values('" +
          IsoDay(call.daysBack) + "', '" + call.direction + "', " + call.duration + ", '" +
          call.extension + "', '" + call.destcli + "')");
    }
  }

  // Logs in on the login page, which leads to the dashboard.
  TIWMain& LogIn(const std::string& name) {
    // Drops the old scope before its session is replaced, so it never points into a destroyed
    // session.
    scope.reset();
    session = std::make_unique<web::Session>("figures", std::vector<std::string>{},
                                             std::make_unique<TIWUserSession>());
    scope = std::make_unique<CurrentSessionScope>(&UserSessionOf(*session));
    session->ShowPage(std::make_unique<TIWfLogin>(*session));
    // Submits the login form: button IWButton2, with the name in both the user and the password
    // field.
    session->ActivePage()->HandlePost(
        {{"__event", "IWButton2"}, {"IWEdit1", name}, {"IWEdit2", name}});
    EXPECT_THAT(session->TakeAlerts(), ::testing::IsEmpty());
    auto* dashboard = dynamic_cast<TIWMain*>(session->ActivePage());
    if (!dashboard) throw std::logic_error("the login did not lead to the dashboard");
    return *dashboard;
  }

  // Total, average, incoming, average incoming, outgoing, average outgoing.
  static Texts Summary(const TIWMain& page) {
    return {page.IWLink1.Caption, page.IWLink2.Caption, page.IWLink3.Caption,
            page.IWLink4.Caption, page.IWLink5.Caption, page.IWLink6.Caption};
  }

  // Reads the DDI number, name and count captions of every table row.
  static std::vector<Texts> DdiTable(const TIWMain& page) {
    std::vector<Texts> rows;
    for (const auto& row : page.DdiRows) {
      rows.push_back({row.ddi.Caption, row.name.Caption, row.count.Caption});
    }
    return rows;
  }

  std::unique_ptr<web::Session> session;
  std::unique_ptr<CurrentSessionScope> scope;
};

const Texts kNoCalls = {"0", "00:00:00", "0", "00:00:00", "0", "00:00:00"};
const Texts kEmptyRow = {"", "", ""};
// The table always has five rows; rows without a DDI show empty captions.
const std::vector<Texts> kEmptyTable(5, kEmptyRow);

TEST_P(DashboardFigures, FiguresOfTheLoggedInUser) {
  struct Case {
    const char* name;
    std::vector<Call> calls;
    const char* user;
    Texts summary;
    Bars week;
    std::vector<Texts> ddiTable;
    Bars ddiBars;
  };
  // Today DDI 100 is called three times, 400 (which has no name) twice and 300 once.
  const std::vector<Call> busyDay = {{0, "I", "5", "201", "100"},  {0, "I", "5", "202", "100"},
                                     {0, "I", "5", "201", "100"},  {0, "I", "5", "202", "400"},
                                     {0, "I", "5", "201", "400"},  {0, "I", "5", "201", "300"},
                                     {0, "O", "30", "202", "555"}, {1, "I", "5", "201", "300"}};
  const std::vector<Texts> busyTable = {
      {"100", "Sales", "3"}, {"400", "", "2"}, {"300", "Accounts", "1"}, kEmptyRow, kEmptyRow};
  const Bars busyBars = {{"100", 3, true}, {"400", 2, false}, {"300", 1, false}};
  // The summary counts only today's calls on the user's extension: 10, 20 and 25 seconds average
  // 55 / 3 = 18.3, shown as 00:00:18. The week covers today and the six days before (day 7 drops
  // out) and highlights today's bar. The DDI table counts today's incoming calls of every user,
  // highest first, and highlights the top bar.
  const std::vector<Case> cases = {
      {"no calls today",
       {{2, "I", "30", "201", "100"}, {7, "O", "10", "201", "555"}},
       "one",
       kNoCalls,
       {{LabelDay(2), 1, false}},
       kEmptyTable,
       {}},
      {"incoming calls of 10, 20 and 25 seconds",
       {{0, "I", "10", "201", "100"}, {0, "I", "20", "201", "100"}, {0, "I", "25", "201", "100"}},
       "one",
       {"3", "00:00:18", "3", "00:00:18", "0", "00:00:00"},
       {{LabelDay(0), 3, true}},
       {{"100", "Sales", "3"}, kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow},
       {{"100", 3, true}}},
      {"outgoing calls of 0 seconds",
       {{0, "O", "0", "201", "555"}, {0, "O", "0", "201", "556"}},
       "one",
       {"2", "00:00:00", "0", "00:00:00", "2", "00:00:00"},
       {{LabelDay(0), 2, true}},
       kEmptyTable,
       {}},
      {"a direction that is neither counts only in the week",
       {{0, "X", "40", "201", "100"}},
       "one",
       kNoCalls,
       {{LabelDay(0), 1, true}},
       kEmptyTable,
       {}},
      {"calls on three of the last seven days",
       {{7, "I", "5", "201", "100"},
        {6, "I", "5", "201", "100"},
        {3, "O", "5", "201", "555"},
        {3, "I", "5", "201", "100"},
        {0, "O", "5", "201", "555"}},
       "one",
       {"1", "00:00:05", "0", "00:00:00", "1", "00:00:05"},
       {{LabelDay(6), 1, false}, {LabelDay(3), 2, false}, {LabelDay(0), 1, true}},
       kEmptyTable,
       {}},
      {"three busy DDIs, one of them without a name",
       busyDay,
       "one",
       {"4", "00:00:05", "4", "00:00:05", "0", "00:00:00"},
       {{LabelDay(1), 1, false}, {LabelDay(0), 4, true}},
       busyTable,
       busyBars},
      {"the other user sees other summaries but the same DDIs",
       busyDay,
       "two",
       {"3", "00:00:13", "2", "00:00:05", "1", "00:00:30"},
       {{LabelDay(0), 3, true}},
       busyTable,
       busyBars},
  };
  // The "two" case: extension 202 made 3 calls today, incoming 5 + 5 and outgoing 30, so the
  // average is 40 / 3, shown as 00:00:13.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls(c.calls);
    const TIWMain& page = LogIn(c.user);
    EXPECT_EQ(Summary(page), c.summary);
    EXPECT_EQ(BarsOf(page.Series1), c.week);
    EXPECT_EQ(DdiTable(page), c.ddiTable);
    EXPECT_EQ(BarsOf(page.BarSeries1), c.ddiBars);
  }
}

// A sum over no calls is read as "0" and the failed read is logged, once per value.
TEST_P(DashboardFigures, EmptySumsAreLogged) {
  Calls({});
  LogIn("one");
  // Four logged lines, each mentioning null.
  EXPECT_THAT(NewLogLines(), ::testing::AllOf(::testing::SizeIs(4),
                                              ::testing::Each(::testing::HasSubstr("null"))));
}

// Each loader clears what it fills; a failing one keeps what it had written.
TEST_P(DashboardFigures, RefreshReplacesTheFiguresAndAFailureKeepsThoseWritten) {
  // Two different DDIs today give two DDI bars.
  Calls({{0, "I", "20", "201", "100"}, {0, "I", "20", "201", "200"}, {0, "I", "20", "201", "200"}});
  TIWMain& page = LogIn("one");
  ASSERT_EQ(page.BarSeries1.Points.size(), 2u);

  Calls({{0, "I", "10", "201", "300"}});
  // The refresh drops the earlier DDIs 100 and 200, so only the new call remains.
  page.RefreshDashboard(true);
  EXPECT_EQ(Summary(page), (Texts{"1", "00:00:10", "1", "00:00:10", "0", "00:00:00"}));
  EXPECT_EQ(
      DdiTable(page),
      (std::vector<Texts>{{"300", "Accounts", "1"}, kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow}));
  EXPECT_EQ(BarsOf(page.BarSeries1), (Bars{{"300", 1, true}}));
  EXPECT_EQ(BarsOf(page.Series1), (Bars{{LabelDay(0), 1, true}}));

  // Seconds that are no whole number stop the summary after the counts.
  Calls({{0, "I", "12.5", "201", "300"}, {0, "I", "10", "201", "300"}, {0, "O", "5", "201", "9"}});
  EXPECT_THROW(page.RefreshDashboard(true), std::exception);
  // The incoming and outgoing counts show the new 2 and 1, while the total, every average and the
  // week chart keep the values of the previous refresh.
  EXPECT_EQ(Summary(page), (Texts{"1", "00:00:10", "2", "00:00:10", "1", "00:00:00"}));
  EXPECT_EQ(BarsOf(page.Series1), (Bars{{LabelDay(0), 1, true}}));
}

INSTANTIATE_ON_BOTH_BACKENDS(DashboardFigures);

}  // namespace
