#pragma once
#include <optional>
#include <string>

#include "db/Database.h"

namespace callfinder {

// At most this many calls are listed, newest record id first.
constexpr int kMaxCalls = 200;

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The call finder's filters as the page holds them. Texts are used as typed, blanks included;
// an empty text adds nothing.
struct CallFilters {
  Date start;
  Date end;
  std::string callTag;
  std::string cliName;
  std::string number;
  std::string extension;
  std::string agentName;
  int callType = 0;  // 0 both, 1 outgoing, 2 incoming
  int startSeconds = 0;
  int endSeconds = 86399;
  int minSeconds = 0;
  int maxSeconds = 86399;
  std::optional<std::string> ddiListEntry;  // the DDI list's entry, when one past "No Selection"
  std::string ddiText;
};

struct Statement {
  std::string sql;
  db::Params params;
};

// The statement as SQL Server gets it joins customers and DDIs to every call that matches. On
// SQLite the newest record ids are picked first and only their calls are joined; the ids are
// found through the dates (ByDate), or by walking each extension's calls from the newest in the
// index kNewestIndex (NewestFirst), which suits long ranges that end near today. Every form
// lists the same rows.
enum class SearchForm { Joined, ByDate, NewestFirst };

// The SQLite schema's index on (agent_id, record_id, and the columns that the filters test).
constexpr const char* kNewestIndex = "ix_tblvrcalls_newest";

// The SQLite form that finds the calls of `filters` soonest, where the database has kNewestIndex.
SearchForm SqliteSearchForm(const CallFilters& filters, const Date& today);

// The search over tblvrcalls for `filters`, restricted by the user's call filter. On T-SQL the
// joined form is always used.
Statement CallSearchStatement(const CallFilters& filters, const std::string& userFilter,
                              const db::Dialect& sql, SearchForm form);

// The DDI list: "No Selection", then each DDI's name, a blank and its number.
std::string DdiListStatement(const db::Dialect& sql);

}  // namespace callfinder
