#include "pages/callfinder/CallStatements.h"

#include <chrono>
#include <vector>

namespace callfinder {
namespace {

constexpr int kWholeDay = 86400;
// An end time later than 0.99 of a day (23:45:36) counts as the whole day: no end condition.
constexpr int kLatestEndTime = 85536;
// A range of at least this many days that ends near today lists its newest calls soonest.
constexpr int kLongRangeDays = 7;

std::string Contains(const std::string& text) {
  return "%" + text + "%";
}

std::string NameAndNumber(const db::Dialect& sql) {
  return sql.Concat(sql.Concat("ddiname", "' '"), "ddi");
}

std::string CustomerName(const db::Dialect& sql) {
  return "(" + sql.Concat(sql.Concat("company_name ", "': '"), "contactname") + ")";
}

// The conditions of the search in their order, each typed value bound.
class Conditions {
 public:
  void Add(const std::string& condition) { texts_.push_back(condition); }
  void Add(const std::string& condition, const std::string& name, const std::string& value) {
    texts_.push_back(condition);
    params.push_back({name, value});
  }
  std::string Text() const {
    std::string text;
    for (const std::string& condition : texts_) text += (text.empty() ? "" : " and ") + condition;
    return text;
  }
  db::Params params;

 private:
  std::vector<std::string> texts_;
};

std::string DateValue(const db::Dialect& sql, const Date& date) {
  return sql.DateText(date.year, date.month, date.day);
}

// Conditions 1 to 12 on the call's own columns; `cliNameCondition` tests the customer name.
Conditions CallConditions(const CallFilters& f, const db::Dialect& sql,
                          const std::string& cliNameCondition) {
  Conditions c;
  c.Add("calldate >= :startdate", "startdate", DateValue(sql, f.start));
  c.Add("calldate <= :enddate", "enddate", DateValue(sql, f.end));
  if (!f.callTag.empty()) c.Add("calltag like :calltag", "calltag", Contains(f.callTag));
  if (!f.cliName.empty()) c.Add(cliNameCondition, "cliname", Contains(f.cliName));
  if (!f.number.empty()) c.Add("callercli like :number", "number", Contains(f.number));
  if (!f.extension.empty()) {
    c.Add("tblvrcalls.agent_id = :extension", "extension", f.extension);
  }
  if (!f.agentName.empty()) {
    c.Add(
        "tblvrcalls.agent_id in (select extno from tbl_extensions where username like "
        ":agentname)",
        "agentname", Contains(f.agentName));
  }
  if (f.callType == 1) c.Add("direction = 'O'");
  if (f.callType == 2) c.Add("direction = 'I'");
  if (f.startSeconds > 0) {
    c.Add("calltime >= :starttime", "starttime", std::to_string(f.startSeconds));
  }
  const int endValue = f.endSeconds > kLatestEndTime ? kWholeDay : f.endSeconds;
  if (endValue < kWholeDay) c.Add("calltime <= :endtime", "endtime", std::to_string(endValue));
  if (f.minSeconds > 0) c.Add("duration >= :mindur", "mindur", std::to_string(f.minSeconds));
  if (f.maxSeconds < kWholeDay) {
    c.Add("duration <= :maxdur", "maxdur", std::to_string(f.maxSeconds));
  }
  if (f.ddiListEntry) {
    c.Add("destcli in (select ddi from tbl_ddi where " + NameAndNumber(sql) +
              " = :ddientry) and direction = 'I'",
          "ddientry", *f.ddiListEntry);
  } else if (!f.ddiText.empty()) {
    c.Add("tblvrcalls.destcli like :ddi and direction = 'I'", "ddi", Contains(f.ddiText));
  }
  return c;
}

std::string SelectList(const db::Dialect& sql, const std::string& cliName) {
  return "tblvrcalls.record_id as rec_id, " + sql.DateText103("calldate") +
         " as calldate, calltime, destcli, callercli, duration, direction, vrfilename, "
         "callrecordid, " +
         cliName +
         " as cliname, tbl_ddi.ddiname, calltag, agent_id, (select min(username) from "
         "tbl_extensions where tbl_extensions.extno = tblvrcalls.agent_id ) as agentname";
}

Statement Joined(const CallFilters& filters, const std::string& userFilter,
                 const db::Dialect& sql) {
  const Conditions c = CallConditions(filters, sql, "f1 like :cliname");
  return {"select " + sql.Top(kMaxCalls) + SelectList(sql, "f1") +
              " from tblvrcalls LEFT JOIN (select " + CustomerName(sql) +
              " as f1, contact_number from tbl_customer_contact cc, tbl_customers c where "
              "cc.customer_id=c.customer_id) customers on "
              "tblvrcalls.callercli=customers.contact_number LEFT JOIN tbl_ddi ON "
              "tblvrcalls.destcli=tbl_ddi.ddi where " +
              c.Text() + userFilter + " order by record_id desc" + sql.Limit(kMaxCalls),
          c.params};
}

// Every call has at least one row after the joins (one per contact of its caller's number whose
// customer exists, times one per entry of its DDI), and the rows of a call come together under
// its record id: the newest kMaxCalls calls that have a row (a contact whose name matches, where
// a name is asked for) hold every row that the joined form lists. The contacts join the tables
// one by one, by their indexes, in place of the customers table expression.
Statement IdsFirst(const CallFilters& filters, const std::string& userFilter,
                   const db::Dialect& sql, const std::string& calls) {
  const Conditions c = CallConditions(
      filters, sql,
      "exists (select 1 from tbl_customer_contact cc, tbl_customers c where "
      "cc.customer_id=c.customer_id and cc.contact_number=tblvrcalls.callercli and " +
          CustomerName(sql) + " like :cliname)");
  const std::string picked = "(select record_id from " + calls + " where " + c.Text() + userFilter +
                             " order by record_id desc limit " + std::to_string(kMaxCalls) +
                             ") picked";
  const std::string cliName =
      filters.cliName.empty() ? "" : " where " + CustomerName(sql) + " like :cliname";
  return {"select " + SelectList(sql, CustomerName(sql)) + " from " + picked +
              " join tblvrcalls on tblvrcalls.record_id=picked.record_id LEFT JOIN "
              "tbl_customer_contact cc on cc.contact_number=tblvrcalls.callercli and exists "
              "(select 1 from tbl_customers c where c.customer_id=cc.customer_id) LEFT JOIN "
              "tbl_customers c on c.customer_id=cc.customer_id LEFT JOIN tbl_ddi ON "
              "tblvrcalls.destcli=tbl_ddi.ddi" +
              cliName + " order by tblvrcalls.record_id desc limit " + std::to_string(kMaxCalls),
          c.params};
}

std::chrono::sys_days Days(const Date& date) {
  return std::chrono::year_month_day{std::chrono::year{date.year},
                                     std::chrono::month{static_cast<unsigned>(date.month)},
                                     std::chrono::day{static_cast<unsigned>(date.day)}};
}

}  // namespace

SearchForm SqliteSearchForm(const CallFilters& filters, const Date& today) {
  const auto length = (Days(filters.end) - Days(filters.start)).count() + 1;
  const auto back = (Days(today) - Days(filters.end)).count();
  return length >= kLongRangeDays && back < length ? SearchForm::NewestFirst : SearchForm::ByDate;
}

Statement CallSearchStatement(const CallFilters& filters, const std::string& userFilter,
                              const db::Dialect& sql, SearchForm form) {
  if (sql.kind() == db::Dialect::Kind::TSql || form == SearchForm::Joined) {
    return Joined(filters, userFilter, sql);
  }
  // The planner, left to itself, would rather scan the whole table from the newest call.
  return IdsFirst(filters, userFilter, sql,
                  form == SearchForm::NewestFirst
                      ? std::string("tblvrcalls indexed by ") + kNewestIndex
                      : std::string("tblvrcalls"));
}

std::string DdiListStatement(const db::Dialect& sql) {
  return "select ' No Selection' as f1 union select (" + NameAndNumber(sql) +
         ") as f1 from tbl_ddi order by f1";
}

}  // namespace callfinder
