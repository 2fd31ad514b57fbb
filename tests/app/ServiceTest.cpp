/*
 * Tests the server controller's settings, the default session limit worked out from the open-file
 * limit and memory, the command line handled by app::Main, and the service unit it installs and
 * removes. TIWServerController reads the settings file of a TestProgramFolder when constructed, so
 * each case writes that file first and then builds a controller. Bad values throw invalid_argument
 * from the constructor, and app::Main turns that into exit code 1 with a line in the server log.
 * ControllerTest runs once for each ListenCase passed to INSTANTIATE_TEST_SUITE_P.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "TestProgramFolder.h"
#include "app/ServerController.h"
#include "app/ServiceRunner.h"
#include "app/ServiceUnit.h"
#include "web/Server.h"

namespace {

// One ControllerTest case: the settings file text, and the bound address, port and session limits
// the controller should end up with.
struct ListenCase {
  const char* settings;
  const char* boundIp;
  int port;
  int maxSessions = 0;  // 0: the default, which the machine decides
  // 32 is the per-user limit expected when the settings do not name one.
  int maxSessionsPerUser = 32;
};

// gtest calls this to name a parameter in its output. Newlines become spaces so a failing case
// prints on one line, and an empty settings text is shown as words instead of nothing.
void PrintTo(const ListenCase& v, std::ostream* out) {
  std::ostream& os = *out;
  std::string settings = *v.settings ? v.settings : "empty settings";
  std::replace(settings.begin(), settings.end(), '\n', ' ');
  os << settings;
}

class ControllerTest : public ::testing::TestWithParam<ListenCase> {
 protected:
  testsupport::TestProgramFolder folder{"web-controller"};
};

// The timeout page, the timeouts and the thread pool do not depend on the case, so they are
// checked against fixed values. With no MaxSessions in the settings, only the floor of 16 can be
// checked, because the real value depends on the machine.
TEST_P(ControllerTest, ListensAsTheSettingsSay) {
  folder.WriteIni(GetParam().settings);
  TIWServerController controller;
  EXPECT_EQ(controller.BoundIP, GetParam().boundIp);
  EXPECT_EQ(controller.Port, GetParam().port);
  EXPECT_EQ(controller.SessionTimeoutURL, folder.Path() + "VR/Timeout.html");
  EXPECT_EQ(controller.SessionTimeout, 600);
  EXPECT_EQ(controller.SessionTimeoutBeforeLogin, 10);
  EXPECT_EQ(controller.ThreadPoolSize, 32);
  if (GetParam().maxSessions) {
    EXPECT_EQ(controller.MaxSessions, GetParam().maxSessions);
  } else {
    EXPECT_GE(controller.MaxSessions, 16);
  }
  EXPECT_EQ(controller.MaxSessionsPerUser, GetParam().maxSessionsPerUser);
}

// Rows are bounded by their budget; the rest of the memory gives two megabytes a session.
TEST(DefaultMaxSessionsTest, FollowsTheOpenFileLimitAndTheMemoryBesideTheRows) {
  constexpr uint64_t kGiB = 1ull << 30;
  // The arguments are the open-file limit, the memory and the row budget in bytes. The expected
  // values agree with setting 1024 files aside and giving four to each session: (2048 − 1024) / 4
  // = 256 and (65536 − 1024) / 4 = 16128. A limit of 1024 leaves none, so the floor of 16 applies.
  EXPECT_EQ(DefaultMaxSessions(1024, 24 * kGiB, 12 * kGiB), 16);  // the least, whatever the limit
  EXPECT_EQ(DefaultMaxSessions(2048, 24 * kGiB, 12 * kGiB), 256);
  // Here 12 GiB is left beside the budget, and 12 GiB / 2 MiB = 6144, which is below the 16128
  // that the files would allow.
  EXPECT_EQ(DefaultMaxSessions(65536, 24 * kGiB, 12 * kGiB), 6144);   // two megabytes a session
  EXPECT_EQ(DefaultMaxSessions(65536, 64 * kGiB, 32 * kGiB), 16128);  // four files a session
  // 1 GiB beside the budget gives 1 GiB / 2 MiB = 512 sessions.
  EXPECT_EQ(DefaultMaxSessions(65536, 2 * kGiB, 1 * kGiB), 512);
  EXPECT_EQ(DefaultMaxSessions(65536, 2 * kGiB, 3 * kGiB), 16);  // a budget beyond the memory
  // Files and memory would each allow about 2^28 sessions here, and the expected value shows a
  // ceiling of one million.
  EXPECT_EQ(DefaultMaxSessions(1u << 30, 1ull << 50, 1ull << 49), 1000000);
}

// The second argument is the text of a cgroup memory.max file. An empty text or max leaves the
// first argument as it is; otherwise the smaller byte count wins, and a trailing newline is
// accepted.
TEST(AvailableMemoryTest, IsTheCgroupLimitWhenSmaller) {
  constexpr uint64_t kGiB = 1ull << 30;
  EXPECT_EQ(AvailableMemory(24 * kGiB, ""), 24 * kGiB);
  EXPECT_EQ(AvailableMemory(24 * kGiB, "max\n"), 24 * kGiB);
  EXPECT_EQ(AvailableMemory(24 * kGiB, "4294967296\n"), 4 * kGiB);
  EXPECT_EQ(AvailableMemory(4 * kGiB, "8589934592"), 4 * kGiB);
}

// With no MemoryBudgetMB, the budget is half the available memory in megabytes. The test therefore
// works out the expected value from this machine's page count, page size and cgroup limit. A
// missing cgroup file leaves limit empty, which AvailableMemory treats as no limit.
TEST(MemoryBudgetTest, DefaultsToHalfTheMemoryAndReadsTheSetting) {
  testsupport::TestProgramFolder folder("web-budget");
  folder.WriteIni("[SERVER]\nport=8080\n");
  const uint64_t physical = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
  std::ifstream cgroup("/sys/fs/cgroup/memory.max");
  std::string limit;
  std::getline(cgroup, limit);
  EXPECT_EQ(TIWServerController().MemoryBudgetMB,
            static_cast<int64_t>(AvailableMemory(physical, limit) / 2 / (1 << 20)));
  folder.WriteIni("[SERVER]\nport=8080\nMemoryBudgetMB=1024\n");
  EXPECT_EQ(TIWServerController().MemoryBudgetMB, 1024);
  // Zero, a negative, text and 1000000001 are each refused at construction.
  for (const char* budget : {"0", "-5", "lots", "1000000001"}) {
    folder.WriteIni(std::string("[SERVER]\nMemoryBudgetMB=") + budget + "\n");
    EXPECT_THROW(TIWServerController(), std::invalid_argument) << budget;
  }
}

// The lowercase section and BOUND key show that names are matched without regard to case. Only
// bound=1 uses the ip: bound=0, bound=true or no bound at all leaves BoundIP empty. The hex port
// 0x1F90 reads as 8080, and with no port the controller uses 80.
INSTANTIATE_TEST_SUITE_P(
    Settings, ControllerTest,
    ::testing::Values(ListenCase{"[SERVER]\nbound=1\nip=10.0.0.5\nport=8080\n", "10.0.0.5", 8080},
                      ListenCase{"[SERVER]\nport=8080\nMaxSessions=1000\n", "", 8080, 1000},
                      ListenCase{"[SERVER]\nport=8080\nMaxSessionsPerUser=500\n", "", 8080, 0, 500},
                      ListenCase{"[server]\nBOUND=0\nip=10.0.0.5\nport=8080\n", "", 8080},
                      ListenCase{"[SERVER]\nip=10.0.0.5\nport=0x1F90\n", "", 8080},
                      ListenCase{"[SERVER]\nbound=true\nip=10.0.0.5\n", "", 80},
                      ListenCase{"", "", 80}));

// Text, 65536, a negative and an empty value all throw from the constructor. Through app::Main the
// same error ends the program with exit code 1 and a log line quoting the value.
TEST(ControllerFailureTest, PortThatIsNoWholeNumberStopsTheProgram) {
  testsupport::TestProgramFolder folder("web-badport");
  for (const char* port : {"abc", "65536", "-1", ""}) {
    folder.WriteIni(std::string("[SERVER]\nport=") + port + "\n");
    EXPECT_THROW(TIWServerController(), std::invalid_argument) << port;
  }
  folder.WriteIni("[SERVER]\nport=abc\n");
  EXPECT_EQ(app::Main({}, nullptr), 1);
  EXPECT_NE(testsupport::ReadFile(folder.Path() + "BrimcadeQV.log")
                .find("'abc' is not a valid port number"),
            std::string::npos);
  // Both session limits must be positive whole numbers, so 0 and text are refused for the total
  // and for the per-user limit.
  for (const char* sessions : {"0", "many"}) {
    folder.WriteIni(std::string("[SERVER]\nMaxSessions=") + sessions + "\n");
    EXPECT_THROW(TIWServerController(), std::invalid_argument) << sessions;
    folder.WriteIni(std::string("[SERVER]\nMaxSessionsPerUser=") + sessions + "\n");
    EXPECT_THROW(TIWServerController(), std::invalid_argument) << sessions;
  }
}

// A server asked for port 0 gets a free port from the system and keeps holding it, so the settings
// then name a taken port. app::Main must return 1 and log the bind error with the address and
// port.
TEST(ControllerFailureTest, APortThatAnotherProcessListensOnStopsTheProgram) {
  testsupport::TestProgramFolder folder("web-heldport");
  web::ServerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  web::Server first(options);
  const std::string port = std::to_string(first.Bind());
  folder.WriteIni("[SERVER]\nbound=1\nip=127.0.0.1\nport=" + port + "\n");
  EXPECT_EQ(app::Main({}, nullptr), 1);
  EXPECT_NE(testsupport::ReadFile(folder.Path() + "BrimcadeQV.log")
                .find("Cannot listen on 127.0.0.1:" + port + ": bind: Address already in use."),
            std::string::npos);
}

// Switches start with one dash or a slash and match without regard to case; --home and --unit-dir
// take the next argument as their value, and --help wins over an install switch. A bare word, a
// doubled dash on an action, -h, an unknown switch, --home with no value and a lone path each
// throw UsageError.
TEST(CommandLineTest, ReadsTheSwitches) {
  using Action = app::CommandLine::Action;
  EXPECT_EQ(app::ParseCommandLine({}).action, Action::Serve);
  EXPECT_EQ(app::ParseCommandLine({"/install"}).action, Action::Install);
  const auto command =
      app::ParseCommandLine({"--home", "/srv/q", "-Uninstall", "/SILENT", "--unit-dir", "/u"});
  EXPECT_EQ(command.action, Action::Uninstall);
  EXPECT_TRUE(command.silent);
  EXPECT_EQ(command.home, "/srv/q");
  EXPECT_EQ(command.unitFolder, "/u");
  EXPECT_EQ(app::ParseCommandLine({"-INSTALL", "--help"}).action, Action::Help);
  for (const auto& wrong : std::vector<std::vector<std::string>>{
           {"INSTALL"}, {"--install"}, {"-h"}, {"--port", "80"}, {"--home"}, {"/srv/q"}}) {
    EXPECT_THROW(app::ParseCommandLine(wrong), app::UsageError) << wrong[0];
  }
}

// --help prints the usage to standard output and returns 0. An unknown switch returns 2 and prints
// its name followed by the same usage to standard error.
TEST(CommandLineTest, HelpPrintsTheUsageAndAnUnknownSwitchFailsWithIt) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(app::Main({"--help"}, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), app::kUsage);
  testing::internal::CaptureStderr();
  EXPECT_EQ(app::Main({"--prot", "8080"}, nullptr), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("Unknown switch: --prot\n") + app::kUsage);
}

// --unit-dir sends the unit file into the test folder. The unit holds the description, the program
// folder after --home, and LimitNOFILE of 65536. A second uninstall returns 1 because the file is
// already gone.
TEST(ServiceUnitTest, InstallWritesAndUninstallRemovesTheUnit) {
  testsupport::TestProgramFolder folder("web-unit");
  const std::string units = folder.Path() + "units";
  std::filesystem::create_directory(units);
  const auto run = [&units](const char* first, const char* second) {
    return app::Main({"--unit-dir", units, first, second}, nullptr);
  };
  EXPECT_EQ(run("-INSTALL", "/silent"), 0);
  const std::string text = testsupport::ReadFile(units + "/BrimcadeQV.service");
  EXPECT_NE(text.find("Description=Brimcade Web Call Recorder\n"), std::string::npos);
  EXPECT_NE(text.find(" --home \"" + folder.Path() + "\"\n"), std::string::npos);
  EXPECT_NE(text.find("\nLimitNOFILE=65536\n"), std::string::npos);
  EXPECT_EQ(run("/UNINSTALL", "-SILENT"), 0);
  EXPECT_FALSE(std::filesystem::exists(units + "/BrimcadeQV.service"));
  EXPECT_EQ(run("/UNINSTALL", "-SILENT"), 1);  // nothing to remove
}

// The state built by IWServerControllerBaseNewSession is set on the web session. A message shown
// through that state's data module must then come out of that web session's alerts.
TEST(NewSessionTest, TheDataModulesMessagesShowInItsSession) {
  testsupport::TestProgramFolder folder("web-newsession");
  TIWServerController controller;
  web::Session session("s", {});
  session.SetState(controller.IWServerControllerBaseNewSession(session));
  UserSessionOf(session).FeaturesDM->ShowMessage("From the data module");
  EXPECT_EQ(session.TakeAlerts(), std::vector<std::string>{"From the data module"});
}

// The program path holds a space, double quotes and a percent sign. In ExecStart the path is
// wrapped in double quotes, inner quotes get a backslash, and % is doubled because systemd reads %
// as the start of a specifier.
TEST(ServiceUnitTest, QuotesTheProgramPath) {
  const std::string text = app::ServiceUnitText(
      {"BrimcadeQV", "Brimcade Web Call Recorder", "/opt/my \"q\" 100%/brimcade", "/srv/x"});
  EXPECT_NE(text.find("ExecStart=\"/opt/my \\\"q\\\" 100%%/brimcade\" --home \"/srv/x\""),
            std::string::npos);
}

}  // namespace
