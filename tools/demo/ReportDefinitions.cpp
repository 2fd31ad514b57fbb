// The demo's twenty report definitions. Each report lists its filter values from a small table
// where one exists, matches them as text, limits one date column to the chosen range and, where
// a chart fits its rows, draws a pie or bars.
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReportData.h"

namespace demo {
namespace {

// A displayed column and the rule that fills it, such as "f3" or "f3 d".
struct Column {
  std::string title;
  std::string rule;  // the Calculations entry: a select key, or a key and " d" for a duration
};

struct Chart {
  // Type 0 means no chart, and IniText then writes only Type.
  int type = 0;  // 1 pie, 2 bars
  int x = 0;
  int y = 0;
  std::string title;
};

// One report; IniText writes filter, distinct, table and dateField as the Filter, StrDistinct,
// Table and DateField keys, with table giving the list of filter values and dateField the column
// limited to the chosen date range.
struct Definition {
  int file;
  std::string name;
  std::string filter;
  std::string distinct;
  std::string table;
  std::string dateField;
  std::vector<std::string> selects;
  std::string from;
  std::vector<std::string> wheres;
  std::string groupBy;
  std::string orderBy;
  std::vector<Column> columns;
  Chart chart;
};

// Pieces the reports share. The summaries read calls summed per day (or per day and hour),
// direction and the columns they group by, which the demo's report indexes give in their order;
// the reports of evaluations, feedback and audit rows read single calls.
const std::string kSumCalls = "sum(c.calls) as calls";
// Each of these reads the columns Sums makes for its subquery aliased c.
const std::string kSumIncoming =
    "sum(case when c.direction = 'I' then c.calls else 0 end) as incoming";
const std::string kSumOutgoing =
    "sum(case when c.direction = 'O' then c.calls else 0 end) as outgoing";
const std::string kSumTalkTime = "sum(c.talktime) as talktime";
// Both sums are integers, so SQLite divides as integers and drops the fraction: 125 seconds over 2
// calls shows as 62.
const std::string kSumAverage = "sum(c.talktime) / sum(c.calls) as average";
const std::string kSumLongest = "max(c.longest) as longest";
// The cast drops the fraction of the average of single calls the same way.
const std::string kAverage = "cast(avg(c.duration) as integer) as average";
const std::string kDay = "strftime('%d/%m/%Y', c.calldate) as day";
// Hour 9 shows as "09:00".
const std::string kHour = "printf('%02d:00', c.hour) as hour";
const std::string kHourGroup = "c.hour";
const std::string kDate = "c.calldate";
const std::string kNumber =
    "case when c.direction = 'I' then c.callercli else c.destcli end as number";

enum class Span { Days, Hours };

// Builds a subquery aliased c that sums tblvrcalls per day (or day and hour), direction and
// `keys`, listing the columns in the same order as it groups them. Example: Sums(Span::Hours,
// "trunk") selects and groups by calldate, calltime / 3600, direction, trunk, with count(*) as
// calls, the summed duration as talktime and the longest duration as longest. `where` is pasted
// right after the table name, so it must begin with a space.
std::string Sums(Span span, const std::string& keys, const std::string& where = "") {
  const bool hours = span == Span::Hours;
  const std::string group = std::string("calldate, ") + (hours ? "calltime / 3600, " : "") +
                            "direction" + (keys.empty() ? "" : ", " + keys);
  const std::string columns = std::string("calldate, ") +
                              (hours ? "calltime / 3600 as hour, " : "") + "direction" +
                              (keys.empty() ? "" : ", " + keys);
  return "(select " + columns +
         ", count(*) as calls, sum(duration) as talktime, max(duration) as longest from "
         "tblvrcalls" +
         where + " group by " + group + ") c";
}

// Single evaluated calls with their extension row, for the reports that list or count individual
// calls.
const std::string kEvaluatedCalls =
    "tbl_call_results r join tblvrcalls c on c.record_id = r.record_id join tbl_extensions e on "
    "e.extno = c.agent_id";
// A grouped row always has count(*) of at least 1, so this condition holds on every summed row.
const std::string kSummed = "c.calls > 0";
const std::string kEveryCall = "c.duration >= 0";

// The filters: DDI names, trunk names or numbers (cast, so that they match as text), agent
// names, extensions, call results, callers' numbers, directions and user names.
Definition WithFilter(Definition d, const std::string& filter, const std::string& table) {
  // Turns on StrDistinct, and "order by 1" sorts the listed filter values by their first column.
  d.filter = filter;
  d.distinct = "distinct";
  d.table = table + " order by 1";
  return d;
}
Definition Summed(Definition d, const std::string& from) {
  d.from = from;
  d.wheres = {kSummed};
  return d;
}
Definition ByDdi(Definition d, Span span) {
  // The unary plus keeps SQLite reading the index in its order: an equality on a grouped
  // column makes it sort the calls instead.
  d = Summed(d, Sums(span, "trunk, destcli", " where +direction = 'I'") +
                    " join tbl_ddi d on d.ddi = c.destcli");
  return WithFilter(d, "d.ddiname", "tbl_ddi d");
}
Definition ByTrunkName(Definition d, Span span) {
  d = Summed(d, Sums(span, "trunk") + " join tbl_trunks t on t.trunk = c.trunk");
  return WithFilter(d, "t.trunkname", "tbl_trunks t");
}
Definition ByTrunkNumber(Definition d, Span span) {
  d = Summed(d, Sums(span, "trunk") + " join tbl_trunks t on t.trunk = c.trunk");
  return WithFilter(d, "cast(t.trunk as text)", "tbl_trunks t");
}
Definition ByAgentSums(Definition d, Span span) {
  d = Summed(d, Sums(span, "agent_id") + " join tbl_extensions e on e.extno = c.agent_id");
  return WithFilter(d, "e.username", "tbl_extensions e");
}
Definition ByExtension(Definition d, Span span) {
  d = Summed(d, Sums(span, "agent_id") + " join tbl_extensions e on e.extno = c.agent_id");
  return WithFilter(d, "e.extno", "tbl_extensions e");
}
// The filter values come from an inline two-row table of 'I' and 'O', and no StrDistinct is
// written for it.
Definition ByDirection(Definition d, Span span) {
  d = Summed(d, Sums(span, ""));
  d.filter = "c.direction";
  d.table = "(select 'I' as direction union all select 'O') c";
  return d;
}
// Evaluations summed per day, extension and `key`, in the order of an evaluation index.
std::string EvaluationSums(const std::string& key) {
  // Example: EvaluationSums("score") groups by evaldate, agent_id, score; sales counts the rows
  // whose result is 'Sale'.
  const std::string keys = "evaldate, agent_id" + (key.empty() ? "" : ", " + key);
  return "(select " + keys +
         ", count(*) as calls, sum(score) as scores, min(score) as lowest, max(score) as "
         "highest, sum(case when result = 'Sale' then 1 else 0 end) as sales, sum(duration) as "
         "talktime from tbl_call_results group by " +
         keys + ") r";
}
// Evaluations and feedback are dated by their own date, the day of the call.
Definition ByAgentEvaluations(Definition d, const std::string& key) {
  // The subquery keeps evaldate, so the date range is applied to the evaluations' own day.
  d.dateField = "r.evaldate";
  d.from = EvaluationSums(key) + " join tbl_extensions e on e.extno = r.agent_id";
  d.wheres = {"r.calls > 0"};
  return WithFilter(d, "e.username", "tbl_extensions e");
}
Definition ByAgent(Definition d) {
  d.dateField = "r.evaldate";
  d.from = kEvaluatedCalls;
  d.wheres = {kEveryCall};
  return WithFilter(d, "e.username", "tbl_extensions e");
}
Definition ByResult(Definition d) {
  d.dateField = "r.evaldate";
  d.from = EvaluationSums("result");
  d.wheres = {"r.calls > 0"};
  return WithFilter(d, "r.result", "tbl_call_results r");
}
Definition ByCaller(Definition d) {
  // The filter values come from the same join as the report, so only callers who gave feedback are
  // listed.
  d.dateField = "f.feedbackdate";
  d.from = "tbl_feedback f join tblvrcalls c on c.record_id = f.record_id";
  d.wheres = {"c.direction = 'I'"};
  return WithFilter(d, "c.callercli",
                    "tbl_feedback f join tblvrcalls c on c.record_id = f.record_id");
}
// The audit rows are dated by the play, not by the call.
Definition ByUser(Definition d) {
  // date() drops the time of the play so that the range compares whole days.
  d.dateField = "date(a.auditdate)";
  d.from =
      "tbl_audit a join tbl_login l on l.id = a.userid left join tblvrcalls c on c.record_id = "
      "a.record_id";
  d.wheres = {"a.audittype is not null"};
  return WithFilter(d, "l.name", "tbl_login l");
}

// A result column: its select item, title and whether it shows seconds as a duration.
struct Field {
  std::string select;
  std::string title;
  bool duration = false;
};

// Appends each field's select and a column whose rule is "f" plus the 1-based position of that
// select, with " d" for durations: a third field shown as a duration gets "f3 d". Selects and
// columns grow together, so a select added any other way would shift the rules.
Definition WithFields(Definition d, const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    d.selects.push_back(field.select);
    d.columns.push_back(
        {field.title, "f" + std::to_string(d.selects.size()) + (field.duration ? " d" : "")});
  }
  return d;
}

const std::vector<Field> kCallCounts = {{kSumCalls, "Calls"},
                                        {kSumIncoming, "Incoming"},
                                        {kSumOutgoing, "Outgoing"},
                                        {kSumTalkTime, "Talk Time", true},
                                        {kSumAverage, "Average Duration", true}};
const std::vector<Field> kIncomingCounts = {{kSumCalls, "Calls"},
                                            {kSumTalkTime, "Talk Time", true},
                                            {kSumAverage, "Average Duration", true},
                                            {kSumLongest, "Longest Call", true}};
const Field kDayField = {kDay, "Date"};
const Field kHourField = {kHour, "Hour"};

// The group's own columns, then the counts.
Definition Counted(Definition d, std::vector<Field> leading, const std::vector<Field>& counts) {
  // The group's own fields come first, so their rules are f1, f2 and so on before the counts.
  leading.insert(leading.end(), counts.begin(), counts.end());
  return WithFields(d, leading);
}

Definition Base(int file, const std::string& name) {
  Definition d;
  d.file = file;
  d.name = name;
  // Summaries default to the call date; the By... helpers for evaluations, feedback and audit rows
  // replace it.
  d.dateField = kDate;
  return d;
}

// An empty groupBy, as in reports 19 and 20, leaves the rows ungrouped.
Definition Grouped(Definition d, const std::string& groupBy, const std::string& orderBy,
                   Chart chart = {}) {
  d.groupBy = groupBy;
  d.orderBy = orderBy;
  d.chart = chart;
  return d;
}

Definition PerDay(Definition d, Chart chart) {
  return Grouped(d, kDate, kDate, chart);
}

Definition PerHour(Definition d, Chart chart) {
  return Grouped(d, kHourGroup, kHourGroup, chart);
}

const std::string kAverageScore =
    "cast(round(1.0 * sum(r.scores) / sum(r.calls)) as integer) as averagescore";
const std::vector<Field> kScoredCounts = {
    {"sum(r.calls) as calls", "Calls"},
    {kAverageScore, "Average Score"},
    {"sum(r.talktime) as talktime", "Talk Time", true},
    {"sum(r.talktime) / sum(r.calls) as average", "Average Duration", true}};

// The number of each definition names its file, VR/rpt/N.txt. Orderings such as "calls desc" and
// "averagescore desc" refer to the aliases given in the selects, and a chart is {type, x, y,
// title} with type 1 a pie and 2 bars.
std::vector<Definition> Definitions() {
  const Field trunkName = {"t.trunkname as trunk", "Trunk"};
  const Field agentName = {"e.username as agent", "Agent Name"};
  const Field extension = {"c.agent_id as extension", "Extension"};
  return {
      Grouped(Counted(ByDdi(Base(1, "DDI Summary"), Span::Days),
                      {{"d.ddiname as ddiname", "DDI Name"}, {"c.destcli as ddi", "DDI"}},
                      kIncomingCounts),
              "d.ddiname, c.destcli", "calls desc", {1, 1, 3, "Calls by DDI"}),
      PerDay(
          Counted(ByDdi(Base(2, "DDI Summary By Day"), Span::Days), {kDayField}, kIncomingCounts),
          {2, 1, 2, "Incoming calls per day"}),
      PerHour(Counted(ByDdi(Base(3, "DDI Summary By Hour"), Span::Hours), {kHourField},
                      kIncomingCounts),
              {2, 1, 2, "Incoming calls per hour"}),

      Grouped(Counted(ByTrunkName(Base(4, "Trunk Summary"), Span::Days), {trunkName}, kCallCounts),
              "t.trunk, t.trunkname", "t.trunk", {1, 1, 2, "Calls by trunk"}),
      Grouped(Counted(ByTrunkNumber(Base(5, "Trunk Summary By Day"), Span::Days),
                      {kDayField, trunkName}, kCallCounts),
              "c.calldate, t.trunk, t.trunkname", "c.calldate, t.trunk"),
      PerHour(Counted(ByTrunkNumber(Base(6, "Trunk Summary By Hour"), Span::Hours), {kHourField},
                      kCallCounts),
              {2, 1, 2, "Calls per hour"}),

      Grouped(Counted(ByAgentSums(Base(7, "Agent Summary"), Span::Days), {extension, agentName},
                      kCallCounts),
              "c.agent_id, e.username", "c.agent_id", {1, 2, 3, "Calls by agent"}),
      Grouped(Counted(ByAgentSums(Base(8, "Agent Summary By Day"), Span::Days),
                      {kDayField, agentName}, kCallCounts),
              "c.calldate, c.agent_id, e.username", "c.calldate, e.username"),
      PerHour(Counted(ByAgentSums(Base(9, "Agent Summary By Hour"), Span::Hours), {kHourField},
                      kCallCounts),
              {2, 1, 2, "Calls per hour"}),
      Grouped(WithFields(ByAgentEvaluations(Base(10, "Agent Evaluation Summary"), ""),
                         {agentName,
                          {"sum(r.calls) as evaluated", "Evaluated Calls"},
                          {kAverageScore, "Average Score"},
                          {"min(r.lowest) as lowest", "Lowest Score"},
                          {"max(r.highest) as highest", "Highest Score"},
                          {"sum(r.sales) as sales", "Sales"}}),
              "e.username", "averagescore desc", {2, 1, 3, "Average score by agent"}),

      Grouped(
          Counted(ByExtension(Base(11, "Extension Summary"), Span::Days), {extension}, kCallCounts),
          "c.agent_id", "c.agent_id", {1, 1, 2, "Calls by extension"}),
      Grouped(Counted(ByExtension(Base(12, "Extension Summary By Day"), Span::Days),
                      {kDayField, extension}, kCallCounts),
              "c.calldate, c.agent_id", "c.calldate, c.agent_id"),
      PerHour(Counted(ByExtension(Base(13, "Extension Summary By Hour"), Span::Hours), {kHourField},
                      kCallCounts),
              {2, 1, 2, "Calls per hour"}),

      Grouped(Counted(ByAgentEvaluations(Base(14, "Call Evaluation Summary"), "score"),
                      {{"case when r.score >= 90 then 'Excellent' when r.score >= 75 then "
                        "'Good' when r.score >= 60 then 'Fair' else 'Poor' end as grade",
                        "Grade"}},
                      kScoredCounts),
              "grade", "averagescore desc", {1, 1, 2, "Evaluated calls by grade"}),
      Grouped(Counted(ByResult(Base(15, "Call Results summary")),
                      {{"r.result as result", "Result"}}, kScoredCounts),
              "r.result", "calls desc", {1, 1, 2, "Calls by result"}),
      Grouped(WithFields(ByCaller(Base(16, "Customer Feedback Summary")),
                         {{"f.rating as rating", "Rating"},
                          {"case f.rating when 5 then 'Very satisfied' when 4 then 'Satisfied' "
                           "when 3 then 'Neutral' when 2 then 'Dissatisfied' else 'Very "
                           "dissatisfied' end as verdict",
                           "Verdict"},
                          {"count(*) as responses", "Responses"},
                          {"count(distinct c.callercli) as customers", "Customers"},
                          {kAverage, "Average Duration", true}}),
              "f.rating", "f.rating desc", {1, 2, 3, "Customer feedback"}),

      PerDay(Counted(ByDirection(Base(17, "Summary By Day"), Span::Days), {kDayField}, kCallCounts),
             {2, 1, 2, "Calls per day"}),
      PerHour(
          Counted(ByDirection(Base(18, "Summary By Hour"), Span::Hours), {kHourField}, kCallCounts),
          {2, 1, 2, "Calls per hour"}),
      Grouped(WithFields(ByAgent(Base(19, "Detailed Agent Evaluation")),
                         {kDayField,
                          {"c.calltime as calltime", "Time", true},
                          extension,
                          agentName,
                          {kNumber, "Number"},
                          {"c.direction as direction", "Direction"},
                          {"c.duration as duration", "Duration", true},
                          {"r.result as result", "Result"},
                          {"r.score as score", "Score"}}),
              "", "r.evaldate, c.calltime"),
      Grouped(WithFields(ByUser(Base(20, "Audit Report")),
                         {{"strftime('%d/%m/%Y', a.auditdate) as auditday", "Date"},
                          {"strftime('%H:%M:%S', a.auditdate) as audittime", "Time"},
                          {"l.name as username", "User"},
                          {"case a.audittype when 1 then 'Played' when 3 then 'Refused' else "
                           "'Other' end as action",
                           "Action"},
                          {"a.record_id as recordid", "Record Id"},
                          {"strftime('%d/%m/%Y', c.calldate) as calldate", "Call Date"},
                          {kNumber, "Number"},
                          {"c.agent_id as extension", "Extension"}}),
              "", "a.auditdate desc"),
  };
}

// Builds the INI text with CRLF line ends, its sections always in the same order, and numbered
// keys starting at 1.
std::string IniText(const Definition& d) {
  std::string text;
  auto line = [&text](const std::string& content) { text += content + "\r\n"; };
  auto numbered = [&line](const std::string& key, const std::vector<std::string>& values) {
    for (size_t n = 0; n < values.size(); ++n) line(key + std::to_string(n + 1) + "=" + values[n]);
  };
  line("[Report]");
  line("Name=" + d.name);
  line("Filter=" + d.filter);
  // StrDistinct is left out when empty, as for the direction filter.
  if (!d.distinct.empty()) line("StrDistinct=" + d.distinct);
  line("Table=" + d.table);
  line("DateField=" + d.dateField);
  line("[Select]");
  line("tot=" + std::to_string(d.selects.size()));
  numbered("f", d.selects);
  line("[from]");
  line("F=" + d.from);
  line("[where]");
  line("tot=" + std::to_string(d.wheres.size()));
  for (size_t n = 0; n < d.wheres.size(); ++n) {
    // The last condition uses a capital W: two conditions give w1 and W2, a single one gives W1.
    line((n + 1 < d.wheres.size() ? "w" : "W") + std::to_string(n + 1) + "=" + d.wheres[n]);
  }
  line("[SQLMisc]");
  line("groupby=" + d.groupBy);
  line("orderby=" + d.orderBy);
  std::vector<std::string> titles, rules;
  for (const Column& column : d.columns) {
    titles.push_back(column.title);
    rules.push_back(column.rule);
  }
  line("[ReportDisplay]");
  line("tot=" + std::to_string(d.columns.size()));
  // ReportDisplay and Calculations both use keys C1 to Cn, one per column, so each title pairs
  // with the rule of the same number.
  numbered("C", titles);
  line("[Calculations]");
  numbered("C", rules);
  line("[Chart]");
  line("Type=" + std::to_string(d.chart.type));
  if (d.chart.type != 0) {
    line("X=" + std::to_string(d.chart.x));
    line("Y=" + std::to_string(d.chart.y));
    line("Title=" + d.chart.title);
  }
  return text;
}

}  // namespace

void WriteReportDefinitions(const std::filesystem::path& root) {
  for (const Definition& definition : Definitions()) {
    const auto path = root / "VR" / "rpt" / (std::to_string(definition.file) + ".txt");
    // Binary mode keeps the CRLF ends from IniText as they are, without further translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << IniText(definition);
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace demo
