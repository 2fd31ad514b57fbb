/*
 * Builds a demo program folder: its subfolders, a settings file, the report definitions and a
 * fresh SQLite database. The database gets a fixed directory of users, extensions, DDIs,
 * restricted DDIs, customers and contacts, then calls spread over the last kDays days.
 * CallGenerator draws those calls from a fixed seed, so the same call count, day and time of day
 * give the same rows. SeedCalls inserts the calls oldest day first through one prepared statement
 * bound to a single shared Call, and hands each call to ReportDataWriter as well. All seeding runs
 * in one transaction, after which statistics are gathered and the journal is switched to WAL.
 */
#include "DemoData.h"

#include <soci/soci.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "RecordingPool.h"
#include "ReportData.h"
#include "db/Database.h"
#include "db/Schema.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDatabaseFile = "brimcade.db";
// Days that get calls, counting today as one of them.
constexpr int kDays = 90;
constexpr unsigned kSeed = 20151213;

struct User {
  int id;
  const char* name;
  int userType;
};
// These ids are the ones kAssignments, kSeeAllUsers and kGrantedUser refer to, so they must stay
// in step with those tables.
constexpr std::array kUsers = {
    User{1, "admin", 1},
    User{2, "manager", 0},
    User{3, "agent", 2},
    User{4, "listener", 3},
};

struct Extension {
  const char* extno;
  const char* agentName;
};
constexpr std::array kExtensions = {
    Extension{"201", "Alice Moreton"},   Extension{"202", "Ben Okafor"},
    Extension{"203", "Carla Duarte"},    Extension{"204", "Dev Patel"},
    Extension{"205", "Erin Walsh"},      Extension{"206", "Farid Haddad"},
    Extension{"207", "Grace Lindqvist"}, Extension{"208", "Hugo Brennan"},
    Extension{"209", "Isla McKenzie"},   Extension{"210", "Jonas Weber"},
    Extension{"211", "Keiko Tanaka"},    Extension{"212", "Liam O'Connor"},
};

// Extensions of the users who do not see them all.
struct Assignment {
  int userId;
  const char* extno;
};
constexpr std::array kAssignments = {
    Assignment{3, "201"},
    Assignment{3, "202"},
    Assignment{4, "203"},
};
// Each user listed here gets a tbl_user_extensions row for every extension in SeedDirectory; any
// other user sees only its rows in kAssignments.
constexpr std::array kSeeAllUsers = {1, 2};

struct Ddi {
  const char* number;
  const char* name;
  int weight;  // share of incoming calls
};
// The weights add up to 100, so each one is the percentage of incoming calls that go to that
// number: Sales gets about 30 calls in 100.
constexpr std::array kDdis = {
    Ddi{"01614960101", "Sales", 30},        Ddi{"01614960102", "Support", 25},
    Ddi{"01614960103", "Accounts", 10},     Ddi{"01614960104", "Reception", 15},
    Ddi{"01614960105", "Service Desk", 10}, Ddi{"01614960106", "Bookings", 6},
    Ddi{"01614960107", "Management", 2},    Ddi{"01614960108", "Payroll", 2},
};
// Restricted DDIs; the first is granted to the agent.
constexpr std::array kRestrictedDdis = {"01614960107", "01614960108"};
// User 3 is the agent in kUsers; it is the only user given a row in tbl_userddi.
constexpr int kGrantedUser = 3;

struct Contact {
  int customerId;
  const char* name;
  const char* number;
};
// A customer's id is its position here plus one, which is the number Contact.customerId must
// match.
constexpr std::array<const char*, 6> kCustomers = {
    "Northgate Logistics", "Pennine Foods",     "Harbourside Dental",
    "Kestrel Insurance",   "Millbrook Estates", "Quayside Motors",
};
constexpr std::array kContacts = {
    Contact{1, "Sarah Holt", "01134960201"},     Contact{1, "Tom Ridley", "07700900301"},
    Contact{2, "Priya Shah", "01134960202"},     Contact{2, "Owen Price", "07700900302"},
    Contact{3, "Dr. Amy Clarke", "02079460203"}, Contact{4, "Marcus Bell", "02079460204"},
    Contact{4, "Nina Kowalski", "07700900304"},  Contact{5, "Rhys Evans", "01174960205"},
    Contact{6, "Zoe Turner", "01174960206"},     Contact{6, "Adam Fry", "07700900306"},
};

constexpr std::array<const char*, 5> kTags = {"Sale", "Complaint", "Follow up", "Quote",
                                              "Callback"};

// One field for each bound column of tblvrcalls. SeedCalls binds a single instance by reference,
// so the values of the call being inserted must sit in that instance.
struct Call {
  int recordId = 0;
  std::string date;
  int time = 0;
  std::string destcli;
  std::string callercli;
  int duration = 0;
  std::string direction;
  std::string folder;
  std::string file;
  std::string tag;
  std::string agent;
  int trunk = 0;
};

void CreateFolders(const fs::path& root) {
  for (const char* folder :
       {"Log", "Files", "Temp/Reports", "VR/files", "VR/Player", "VR/rpt", "Img"}) {
    fs::create_directories(root / folder);
  }
}

void WriteSettings(const fs::path& root) {
  std::ofstream out(root / "Brimcade.ini", std::ios::binary | std::ios::trunc);
  // Lines end in CRLF; CodecKey and ArchivePassword are what the demo-recordings tool reads back
  // to encrypt its recordings.
  out << "[SERVER]\r\nbound=1\r\nip=127.0.0.1\r\nport=8080\r\n"
      << "[Server]\r\nDriver=sqlite\r\nDatabaseName=" << kDatabaseFile << "\r\n"
      << "[SYSTEM]\r\nCodecKey=0x01234567,0x89ABCDEF,0xFEDCBA98,0x76543210\r\n"
      << "ArchivePassword=demo-archive-pass\r\n";
  // The stream is checked once after all the writes, since a failed write leaves it in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + (root / "Brimcade.ini").string());
}

// Formats a day as zero-padded year-month-day with dashes, the form written to calldate and passed
// to ReportDataWriter.
std::string IsoDate(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

// The time of 23:59:59 in seconds, the latest end for calls on any day before today.
constexpr int kLastSecondOfDay = 86399;

// Today and the seconds of it that have passed, from one reading of the clock.
struct LocalNow {
  std::chrono::sys_days today;
  int seconds = 0;
};

// Uses the local calendar day, not UTC, and only for date arithmetic. Seconds are counted from
// local midnight: 14:05:30 gives 50400 + 300 + 30 = 50730.
LocalNow ReadLocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {
      std::chrono::sys_days(std::chrono::year(local.tm_year + 1900) /
                            std::chrono::month(local.tm_mon + 1) / std::chrono::day(local.tm_mday)),
      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec};
}

void SeedDirectory(soci::session& session) {
  for (const User& user : kUsers) {
    const std::string name = user.name;
    // Each user's pass is bound to the same string as its name.
    session << "insert into tbl_login(id, name, pass, usertype) values(:id, :name, :pass, :type)",
        soci::use(user.id), soci::use(name), soci::use(name), soci::use(user.userType);
  }
  for (const Extension& extension : kExtensions) {
    const std::string extno = extension.extno, agent = extension.agentName;
    session << "insert into tbl_extensions(extno, username) values(:extno, :name)",
        soci::use(extno), soci::use(agent);
    for (int userId : kSeeAllUsers) {
      session << "insert into tbl_user_extensions(id, extno) values(:id, :extno)",
          soci::use(userId), soci::use(extno);
    }
  }
  for (const Assignment& assignment : kAssignments) {
    const std::string extno = assignment.extno;
    session << "insert into tbl_user_extensions(id, extno) values(:id, :extno)",
        soci::use(assignment.userId), soci::use(extno);
  }
  for (const Ddi& ddi : kDdis) {
    const std::string number = ddi.number, name = ddi.name;
    session << "insert into tbl_ddi(ddi, ddiname) values(:ddi, :name)", soci::use(number),
        soci::use(name);
  }
  for (const char* ddi : kRestrictedDdis) {
    const std::string number = ddi;
    session << "insert into tbl_vrddi(ddi) values(:ddi)", soci::use(number);
  }
  // Only the first restricted DDI is granted, and only to kGrantedUser.
  const std::string granted = kRestrictedDdis[0];
  session << "insert into tbl_userddi(id, ddi) values(:id, :ddi)", soci::use(kGrantedUser),
      soci::use(granted);
  for (size_t i = 0; i < kCustomers.size(); ++i) {
    const int id = static_cast<int>(i) + 1;
    const std::string company = kCustomers[i];
    session << "insert into tbl_customers(customer_id, company_name) values(:id, :name)",
        soci::use(id), soci::use(company);
  }
  for (const Contact& contact : kContacts) {
    const std::string name = contact.name, number = contact.number;
    session << "insert into tbl_customer_contact(customer_id, contactname, contact_number) "
               "values(:id, :name, :number)",
        soci::use(contact.customerId), soci::use(name), soci::use(number);
  }
  session << "insert into tbl_system(field, value) values('blNoLogs', '0')";
  SeedTrunks(session);
}

// Gives the position of `number` in kDdis, or 0 when it is not a DDI, as for outgoing calls whose
// destcli is an outside number.
int DdiIndex(const std::string& number) {
  for (size_t i = 0; i < kDdis.size(); ++i) {
    if (number == kDdis[i].number) return static_cast<int>(i);
  }
  return 0;
}

// Draws the calls of the demo: realistic mixes of numbers, times, durations, tags and
// directions, always the same for the same day and count (today: and the same time of day).
class CallGenerator {
 public:
  // One generator serves all days in SeedCalls, so each day's draws depend on how many numbers the
  // earlier days took from random_.
  CallGenerator() : random_(kSeed) {
    std::vector<int> weights;
    for (const Ddi& ddi : kDdis) weights.push_back(ddi.weight);
    ddiChoice_ = std::discrete_distribution<int>(weights.begin(), weights.end());
  }

  // The calls of one day that have ended by `latest` (seconds of the day), in the order of
  // their time of day.
  std::vector<Call> Day(const std::string& date, int count, int latest) {
    std::vector<Call> calls(count);
    for (Call& call : calls) Fill(call, date, latest);
    std::sort(calls.begin(), calls.end(),
              [](const Call& a, const Call& b) { return a.time < b.time; });
    return calls;
  }

 private:
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }

  // Most calls fall in office hours; a few come in the evening or at night. None after `latest`.
  int TimeOfDay(int latest) {
    // Office hours run from 28800 (08:00:00) to 64799 (17:59:59).
    constexpr int kOfficeOpens = 8 * 3600, kOfficeCloses = 18 * 3600 - 1;
    // Chance is drawn even when it goes unused. If today's `latest` is still before 08:00, every
    // call falls back to the whole span from midnight to `latest`.
    if (Chance(0.88) && latest >= kOfficeOpens) {
      return Uniform(kOfficeOpens, std::min(kOfficeCloses, latest));
    }
    return Uniform(0, latest);
  }

  int Duration() {
    // About 4 calls in 100 last 0 to 4 seconds.
    if (Chance(0.04)) return Uniform(0, 4);  // abandoned
    // The rest follow an exponential distribution with a mean of 170 seconds. The 5-second floor
    // keeps them above the abandoned range, and the cap is 5400 seconds.
    const double seconds = std::exponential_distribution<double>(1.0 / 170.0)(random_);
    return std::min(5 + static_cast<int>(seconds), 5400);
  }

  std::string OutsideNumber() {
    // About 30 percent of outside numbers belong to a seeded contact, so those calls can match
    // customer records.
    if (Chance(0.3)) return kContacts[Uniform(0, kContacts.size() - 1)].number;
    static constexpr std::array<const char*, 4> kPrefixes = {"07700900", "01134960", "02079460",
                                                             "01174960"};
    char digits[8];
    // The three digits are zero-padded, so 7 becomes "007" and every number is the 8-digit prefix
    // plus 3 digits.
    std::snprintf(digits, sizeof digits, "%03d", Uniform(0, 999));
    return std::string(kPrefixes[Uniform(0, kPrefixes.size() - 1)]) + digits;
  }

  const StoredRecording& Recording() {
    // Mostly the common kind, the others often enough to find them on any day.
    if (Chance(0.4)) return kRecordingPool[0];
    return kRecordingPool[Uniform(0, kRecordingPool.size() - 1)];
  }

  void Fill(Call& call, const std::string& date, int latest) {
    const Extension& agent = kExtensions[Uniform(0, kExtensions.size() - 1)];
    call.date = date;
    call.time = TimeOfDay(latest);
    call.agent = agent.extno;
    call.direction = Chance(0.6) ? "I" : "O";
    if (call.direction == "I") {
      // The weights from the constructor pick which DDI an incoming call reaches.
      call.destcli = kDdis[ddiChoice_(random_)].number;
      call.callercli = OutsideNumber();
    } else {
      call.destcli = OutsideNumber();
      call.callercli = agent.extno;
    }
    call.duration = Duration();
    // A call still going on would have no recording yet: it ends by `latest`.
    call.time = std::max(0, std::min(call.time, latest - call.duration));
    call.duration = std::min(call.duration, latest - call.time);
    // About one call in five gets a tag.
    call.tag = Chance(0.2) ? kTags[Uniform(0, kTags.size() - 1)] : "";
    const StoredRecording& recording = Recording();
    call.folder = recording.folder;
    call.file = recording.file;
  }

  std::mt19937 random_;
  std::discrete_distribution<int> ddiChoice_;
};

void SeedCalls(soci::session& session, int total) {
  Call call;
  // Prepared once and bound to `call` by reference; each loop step assigns `call` before it runs
  // execute.
  soci::statement insert =
      (session.prepare << "insert into tblvrcalls(record_id, calldate, calltime, destcli, "
                          "callercli, duration, direction, vrfilename, callrecordid, calltag, "
                          "agent_id, trunk) values(:id, :date, :time, :dest, :caller, :duration, "
                          ":direction, :folder, :file, :tag, :agent, :trunk)",
       soci::use(call.recordId), soci::use(call.date), soci::use(call.time),
       soci::use(call.destcli), soci::use(call.callercli), soci::use(call.duration),
       soci::use(call.direction), soci::use(call.folder), soci::use(call.file), soci::use(call.tag),
       soci::use(call.agent), soci::use(call.trunk));
  CallGenerator generator;
  const LocalNow now = ReadLocalNow();
  // Gets today's date and the seconds passed today, so the report data covers the same span as the
  // calls.
  ReportDataWriter reportData(session, IsoDate(now.today), now.seconds);
  int recordId = 0;
  // Oldest day first, so that record ids grow with the time of the call; today's calls all
  // lie before now.
  for (int daysBack = kDays - 1; daysBack >= 0; --daysBack) {
    // Spreads `total` as evenly as it can. For 1000 calls over 90 days, 1000/90 is 11 with 10 left
    // over, so the ten most recent days (daysBack 0 to 9) get 12 calls and the rest get 11.
    const int count = total / kDays + (daysBack < total % kDays ? 1 : 0);
    const std::string date = IsoDate(now.today - std::chrono::days(daysBack));
    // Today's calls must end by the moment the clock was read; earlier days may run to the day's
    // last second.
    const int latest = daysBack == 0 ? now.seconds : kLastSecondOfDay;
    for (Call& generated : generator.Day(date, count, latest)) {
      call = std::move(generated);
      call.recordId = ++recordId;
      // The trunk comes from the direction, the DDI position and the record id, after recordId has
      // been set on the line above.
      call.trunk = TrunkOf(call.direction, DdiIndex(call.destcli), call.recordId);
      insert.execute(true);
      reportData.Add(call.recordId, call.date, call.time, call.direction, call.duration,
                     call.agent);
    }
  }
}

void SeedDatabase(const fs::path& file, int calls) {
  // Removing the old file first means CreateSchema always starts from an empty database.
  fs::remove(file);
  db::Connection connection;
  db::ConnectionSettings settings;
  settings.engine = db::Engine::Sqlite;
  settings.database = file.string();
  settings.createMissingFile = true;
  connection.Open(settings);
  db::CreateSchema(connection);
  soci::session& session = connection.Session();
  // If an error comes before commit, the transaction's destructor rolls back. A soci error leaves
  // the function as a std::runtime_error with the same message.
  try {
    soci::transaction transaction(session);
    SeedDirectory(session);
    SeedCalls(session, calls);
    CreateReportIndexes(session);
    transaction.commit();
    // Statistics let the planner prefer the date indexes over the extension index.
    session << "analyze";
    // Readers then never hold a writer off: an audit row written while other sessions search
    // does not wait out the busy time-out and get lost.
    session << "pragma journal_mode = wal";
  } catch (const soci::soci_error& error) {
    throw std::runtime_error(error.what());
  }
}

}  // namespace

// The folders are made first so the settings file, the report definitions and the database file
// have somewhere to go.
void BuildDemoFolder(const std::string& folder, int calls) {
  const fs::path root(folder);
  CreateFolders(root);
  WriteSettings(root);
  WriteReportDefinitions(root);
  SeedDatabase(root / kDatabaseFile, calls);
}

}  // namespace demo
