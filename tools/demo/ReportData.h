#pragma once
#include <soci/soci.h>

#include <filesystem>
#include <random>
#include <string>

namespace demo {

// The trunks calls run on: incoming calls on the lines of their DDI, outgoing calls on the two
// outbound trunks.
void SeedTrunks(soci::session& session);
int TrunkOf(const std::string& direction, int ddiIndex, int recordId);

// What became of calls afterwards, for the reports: evaluations (result and score) of about a
// third of the calls, customer feedback on some incoming calls, and audit rows of plays, none
// later than `nowSeconds` (seconds of the day) of `today`. Drawn from a random source of its
// own, so the calls themselves stay as they are.
class ReportDataWriter {
 public:
  ReportDataWriter(soci::session& session, std::string today, int nowSeconds);
  void Add(int recordId, const std::string& date, int time, const std::string& direction,
           int duration, const std::string& agent);

 private:
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  void AddResult(int recordId, const std::string& date, const std::string& agent, int duration);
  void AddFeedback(int recordId, const std::string& date);
  void AddAudit(int recordId, const std::string& date, int time, int duration);

  std::mt19937 random_;
  soci::session& session_;
  std::string today_;
  int nowSeconds_;
};

// The indexes that let the demo's summary reports read sums instead of single calls: calls in
// the order of day (and hour of the day), direction, and extension or trunk and number;
// evaluations in the order of day, extension, and score or result. Made after the
// calls are in, which is quicker than keeping them up while inserting.
void CreateReportIndexes(soci::session& session);

// VR/rpt/1.txt to 20.txt: the demo's report definitions, written for its SQLite database.
void WriteReportDefinitions(const std::filesystem::path& root);

}  // namespace demo
