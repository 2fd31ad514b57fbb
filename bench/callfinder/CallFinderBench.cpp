// Times the call finder's Apply as a browser sees it (one HTTP round trip on a running server)
// beside the same search run bare through the sqlite3 library, in the same run.
// Usage: callfinder-bench DATABASE HOST:PORT USER [RUNS]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "pages/callfinder/CallStatements.h"
#include "pages/login/LoginPage.h"
#include "support/HttpTab.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Fields;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
  double best, median, p95;
};

// Runs `run` once untimed, so first-call effects such as cold caches stay out of the figures, then
// times `runs` further calls and sorts them.
Figures Time(int runs, const std::function<void()>& run) {
  std::vector<double> times;
  run();  // warm-up
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(Milliseconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  // The median is element size/2 and p95 is the ceiling of 95% of the count, minus one: with 50
  // runs, (50*95+99)/100 = 48, so p95 is index 47, the 48th fastest of 50.
  return {times.front(), times[times.size() / 2], times[(times.size() * 95 + 99) / 100 - 1]};
}

// ---- the bare statement ----

class BareDatabase {
 public:
  explicit BareDatabase(const std::string& path) {
    // Opened read-only, so the bare runs read the same file the server uses without writing to it.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + path);
    }
  }
  ~BareDatabase() { sqlite3_close(db_); }

  // Prepares, binds, steps through every row reading each column as text, finalizes.
  int Run(const callfinder::Statement& statement) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, statement.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    for (const db::Param& p : statement.params) {
      // Each parameter is bound to its ":name" placeholder. SQLITE_TRANSIENT makes sqlite copy the
      // text, so the value need not outlive the bind.
      const int index = sqlite3_bind_parameter_index(stmt, (":" + p.name).c_str());
      sqlite3_bind_text(stmt, index, p.value.c_str(), -1, SQLITE_TRANSIENT);
    }
    int rows = 0;
    // The loop stops at the first step result other than SQLITE_ROW, and the count is the rows
    // seen until then.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Every column is fetched as text so the bare run pays for the same conversion a result
      // reader would, not just for stepping rows.
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) sqlite3_column_text(stmt, c);
      ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

// ---- the searches ----

callfinder::Date DaysAgo(int days) {
  // Subtracts whole 86400-second days from the current time and takes the local calendar date, so
  // DaysAgo(0) is today.
  const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
  std::tm local{};
  localtime_r(&when, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string TimeText(int seconds) {
  char text[16];
  // For 3725 seconds: 3725/3600 = 1, 3725/60 = 62 and 62%60 = 2, and 3725%60 = 5, giving
  // "01:02:05".
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// Every filter field of the page, as the browser posts it.
Fields FormFields(const callfinder::CallFilters& f) {
  Fields fields;
  // Each date control posts its day, month and year as three separate fields named after the
  // control.
  const std::pair<const char*, callfinder::Date> dates[] = {{"TIWDateSelector1", f.start},
                                                            {"TIWDateSelector2", f.end}};
  for (const auto& [name, date] : dates) {
    fields.push_back({std::string(name) + ".day", std::to_string(date.day)});
    fields.push_back({std::string(name) + ".month", std::to_string(date.month)});
    fields.push_back({std::string(name) + ".year", std::to_string(date.year)});
  }
  // Times are posted as hh:mm:ss text and the call type as its number, beside the text filters.
  fields.insert(fields.end(), {{"TIWAdvTimeEdit1", TimeText(f.startSeconds)},
                               {"TIWAdvTimeEdit2", TimeText(f.endSeconds)},
                               {"minDur", TimeText(f.minSeconds)},
                               {"maxDur", TimeText(f.maxSeconds)},
                               {"IWEdit3", f.callTag},
                               {"IWEdit2", f.cliName},
                               {"IWEdit1", f.number},
                               {"IWEdit5", f.extension},
                               {"IWEdit6", f.agentName},
                               {"IWEdit7", f.ddiText},
                               {"IWRadioGroup1", std::to_string(f.callType)}});
  return fields;
}

struct Search {
  const char* name;
  callfinder::CallFilters filters;
  double goal;  // Apply p95, milliseconds
};

std::vector<Search> Searches() {
  // The one-day search has equal start and end dates. The others run from DaysAgo(59) or
  // DaysAgo(89) through today, which is 60 and 90 calendar days counting today.
  Search oneDay{"one day, 30 days back", {}, 10};
  oneDay.filters.start = oneDay.filters.end = DaysAgo(30);
  Search number{"60 days and a number", {}, 25};
  number.filters.start = DaysAgo(59);
  number.filters.end = DaysAgo(0);
  number.filters.number = "01134960201";
  Search agent{"90 days and an agent name", {}, 25};
  agent.filters.start = DaysAgo(89);
  agent.filters.end = DaysAgo(0);
  agent.filters.agentName = "Ben";
  return {oneDay, number, agent};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: callfinder-bench DATABASE HOST:PORT USER [RUNS]\n";
    return 2;
  }
  const std::string user = argv[3];
  // RUNS defaults to 50 timed runs per search.
  const int runs = argc > 4 ? std::stoi(argv[4]) : 50;
  try {
    const db::Dialect sqlite(db::Dialect::Kind::Sqlite);
    // The user's id in the demo's login table.
    sqlite3* lookup = nullptr;
    sqlite3_open_v2(argv[1], &lookup, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(lookup, "select id from tbl_login where name = ?", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_ROW) throw std::runtime_error("no user " + user);
    // The user's id is read as text from the first row with that name and turned into the filter
    // the call finder adds to every search.
    const std::string userFilter =
        UserCallFilter(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(lookup);

    bench::HttpTab browser(argv[2]);
    browser.Open();
    // Logs in through the page with the user name in both fields. The answer must mention the call
    // grid "gCalls" to count as having reached the call finder.
    if (browser.Post("IWButton2", {{"IWEdit1", user}, {"IWEdit2", user}}).find("gCalls") ==
        std::string::npos) {
      throw std::runtime_error(user + " did not reach the call finder");
    }
    bool met = true;
    for (const Search& search : Searches()) {
      // The bare run uses the search form chosen for sqlite and today's date. The Joined form is
      // timed beside it only for comparison and is not part of the pass test.
      const auto form = callfinder::SqliteSearchForm(search.filters, DaysAgo(0));
      const auto idsFirst =
          callfinder::CallSearchStatement(search.filters, userFilter, sqlite, form);
      const auto joined = callfinder::CallSearchStatement(search.filters, userFilter, sqlite,
                                                          callfinder::SearchForm::Joined);
      const Fields fields = FormFields(search.filters);
      // A connection of its own for each, so that no search finds another's pages in its cache.
      BareDatabase bare(argv[1]);
      BareDatabase other(argv[1]);
      int rows = 0;
      const Figures bareFigures = Time(runs, [&] { rows = bare.Run(idsFirst); });
      // The joined form gets a tenth of the runs but at least 3, so with 50 runs it gets 5.
      const Figures joinedFigures = Time(std::max(3, runs / 10), [&] { other.Run(joined); });
      const Figures apply = Time(runs, [&] { browser.Post("IWButton1", fields); });
      // Apply's median may exceed 1.5 times the fastest bare run by at most 3 ms of HTTP overhead.
      // For a bare best of 4 ms, the bound is 9 ms.
      const double bound = 1.5 * bareFigures.best + 3;
      // A search passes only when its median is within the bound and its p95 is under its goal.
      // Once any search misses, met stays false.
      const bool ok = apply.median <= bound && apply.p95 < search.goal;
      met = met && ok;
      std::printf(
          "%-28s %3d rows | bare best %6.2f p50 %6.2f p95 %6.2f ms (joined form p50 %7.1f ms) "
          "| Apply p50 %6.2f p95 %6.2f ms | goal p50 <= %.2f, p95 < %.0f: %s\n",
          search.name, rows, bareFigures.best, bareFigures.median, bareFigures.p95,
          joinedFigures.median, apply.median, apply.p95, bound, search.goal, ok ? "met" : "MISSED");
    }
    // The exit status is 0 when every search met its goals, 1 on a miss or an error, and 2 on bad
    // usage.
    return met ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "callfinder-bench: " << error.what() << "\n";
    return 1;
  }
}
