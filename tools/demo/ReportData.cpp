/*
 * Fills the tables the demo's reports read: the trunk names, the indexes over calls and
 * evaluations, and for each call possibly an evaluation, a feedback row and an audit row.
 * ReportDataWriter draws every choice from a Mersenne Twister seeded with a fixed constant, so the
 * same sequence of Add calls gives the same rows on each run. Every draw advances that one stream,
 * so changing the order of Add calls or of the draws inside Add changes every later row.
 */
#include "ReportData.h"

#include <array>
#include <cstdio>
#include <utility>

namespace demo {
namespace {

constexpr unsigned kSeed = 20160407;
// Incoming calls use trunks 1 to 4 and outgoing calls trunks 5 and 6, which are the last two names
// below; TrunkOf depends on both numbers.
constexpr int kIncomingTrunks = 4;
constexpr int kFirstOutboundTrunk = 5;

constexpr std::array<const char*, 6> kTrunkNames = {"ISDN30 Line 1",  "ISDN30 Line 2",
                                                    "SIP Trunk A",    "SIP Trunk B",
                                                    "SIP Outbound 1", "SIP Outbound 2"};

struct Result {
  const char* name;
  int weight;
};
// The weights are relative and sum to 100, so for example about 28 of every 100 evaluations read
// "Information Given".
constexpr std::array kResults = {Result{"Sale", 18},
                                 Result{"No Sale", 22},
                                 Result{"Callback Requested", 14},
                                 Result{"Information Given", 28},
                                 Result{"Complaint Resolved", 12},
                                 Result{"Escalated", 6}};

// Index i is rating i + 1, so ratings 4 and 5 each come out 35 times in 100 and rating 1 five
// times.
constexpr std::array kRatingWeights = {5, 8, 17, 35, 35};  // ratings 1 to 5
constexpr std::array<const char*, 5> kComments = {"", "Quick and helpful", "Had to call twice",
                                                  "Friendly agent", "Long wait on hold"};

struct AuditUser {
  int id;
  double refusedShare;
};
// refusedShare is the chance that a play by that user is stored as audit type 3 instead of 1;
// users 1 and 2 never get type 3.
constexpr std::array kAuditUsers = {AuditUser{1, 0.0}, AuditUser{2, 0.0}, AuditUser{3, 0.2},
                                    AuditUser{4, 0.1}};

template <size_t N>
int Weighted(std::mt19937& random, const std::array<int, N>& weights) {
  // Returns index i with probability weights[i] divided by the sum of the weights.
  return std::discrete_distribution<int>(weights.begin(), weights.end())(random);
}

}  // namespace

void SeedTrunks(soci::session& session) {
  for (size_t i = 0; i < kTrunkNames.size(); ++i) {
    // Trunk numbers are 1-based in the order of kTrunkNames, so trunk 5 is "SIP Outbound 1".
    const int trunk = static_cast<int>(i) + 1;
    const std::string name = kTrunkNames[i];
    session << "insert into tbl_trunks(trunk, trunkname) values(:trunk, :name)", soci::use(trunk),
        soci::use(name);
  }
}

void CreateReportIndexes(soci::session& session) {
  // Each pass makes a day index and an hour index, named "agent" for agent_id and "line" for trunk
  // and destcli, e.g. ix_tblvrcalls_line_hour; the hour index uses the expression calltime / 3600
  // so that it matches the grouping the summary reports use.
  for (const std::string lines : {"agent_id", "trunk, destcli"}) {
    const std::string name = lines == "agent_id" ? "agent" : "line";
    session << "create index ix_tblvrcalls_" + name + "_day on tblvrcalls (calldate, direction, " +
                   lines + ", duration)";
    session << "create index ix_tblvrcalls_" + name + "_hour on tblvrcalls (calldate, " +
                   "calltime / 3600, direction, " + lines + ", duration, calltime)";
  }
  for (const std::string order : {"score, result", "result, score"}) {
    // The name is the text before the first comma, giving ix_tbl_call_results_score and
    // ix_tbl_call_results_result.
    const std::string name = order.substr(0, order.find(','));
    session << "create index ix_tbl_call_results_" + name + " on tbl_call_results (evaldate, " +
                   "agent_id, " + order + ", duration)";
  }
}

int TrunkOf(const std::string& direction, int ddiIndex, int recordId) {
  // Example: an incoming call with ddiIndex 6 runs on trunk 1 + 6 % 4 = 3; an outgoing call with
  // recordId 7 runs on trunk 5 + 7 % 2 = 6.
  if (direction == "I") return 1 + ddiIndex % kIncomingTrunks;
  return kFirstOutboundTrunk + recordId % 2;
}

ReportDataWriter::ReportDataWriter(soci::session& session, std::string today, int nowSeconds)
    : random_(kSeed), session_(session), today_(std::move(today)), nowSeconds_(nowSeconds) {}

void ReportDataWriter::Add(int recordId, const std::string& date, int time,
                           const std::string& direction, int duration, const std::string& agent) {
  // Calls shorter than 5 seconds get no evaluation or feedback, but may still get an audit row.
  const bool answered = duration >= 5;
  // The && short-circuits, so Chance draws from the stream only for answered calls; reordering
  // these conditions changes every later draw.
  if (answered && Chance(0.3)) AddResult(recordId, date, agent, duration);
  if (answered && direction == "I" && Chance(0.15)) AddFeedback(recordId, date);
  if (Chance(0.005)) AddAudit(recordId, date, time, duration);
}

// Evaluations and feedback are given on the day of the call.
void ReportDataWriter::AddResult(int recordId, const std::string& date, const std::string& agent,
                                 int duration) {
  std::array<int, kResults.size()> weights{};
  for (size_t i = 0; i < kResults.size(); ++i) weights[i] = kResults[i].weight;
  const std::string result = kResults[static_cast<size_t>(Weighted(random_, weights))].name;
  // Scores range over 40 to 105 before the cap, so for example 40 + 38 + 24 = 102 is stored as
  // 100.
  const int score = std::min(100, 40 + Uniform(0, 40) + Uniform(0, 25));
  session_ << "insert into tbl_call_results(record_id, evaldate, agent_id, result, score, "
              "duration) values(:id, :date, :agent, :result, :score, :duration)",
      soci::use(recordId), soci::use(date), soci::use(agent), soci::use(result), soci::use(score),
      soci::use(duration);
}

void ReportDataWriter::AddFeedback(int recordId, const std::string& date) {
  const int rating = 1 + Weighted(random_, kRatingWeights);
  // Uniform is inclusive at both ends, so the index runs from 0 to 4 and the empty comment is as
  // likely as each of the others.
  const std::string comments = kComments[static_cast<size_t>(Uniform(0, kComments.size() - 1))];
  session_ << "insert into tbl_feedback(record_id, feedbackdate, rating, comments) "
              "values(:id, :date, :rating, :text)",
      soci::use(recordId), soci::use(date), soci::use(rating), soci::use(comments);
}

// Plays after the call, on the day of the call, and not after now.
void ReportDataWriter::AddAudit(int recordId, const std::string& date, int time, int duration) {
  const AuditUser& user = kAuditUsers[static_cast<size_t>(Uniform(0, kAuditUsers.size() - 1))];
  const int type = Chance(user.refusedShare) ? 3 : 1;
  // Plays of today's calls end no later than now; plays on earlier days end no later than 86399,
  // the last second of the day.
  const int latest = date == today_ ? nowSeconds_ : 86399;
  // Example: a call at 50000 seconds lasting 300 seconds with a delay of 600 is played at 50900,
  // written below as 14:08:20.
  const int at = std::min(latest, time + duration + Uniform(60, 7200));
  char when[32];
  // The time is joined to the call's date as "date HH:MM:SS", the text the Audit Report reads back
  // with strftime and date().
  std::snprintf(when, sizeof when, "%s %02d:%02d:%02d", date.c_str(), at / 3600, at % 3600 / 60,
                at % 60);
  const std::string auditDate = when;
  session_ << "insert into tbl_audit(record_id, userid, auditdate, audittype) "
              "values(:id, :user, :at, :type)",
      soci::use(recordId), soci::use(user.id), soci::use(auditDate), soci::use(type);
}

}  // namespace demo
