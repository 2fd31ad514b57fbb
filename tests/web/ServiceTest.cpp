/*
 * Checks how the web program reads its settings and command line. A TIWServerController built in a
 * program folder takes its bind address and port from the [SERVER] section. A port that is not a
 * whole number throws, and it makes web::RunService return 1 and write a log line. ParseRunMode
 * maps the service switches, and RunService with install or uninstall switches writes or removes a
 * unit file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestProgramFolder.h"
#include "app/ServerController.h"
#include "web/Service.h"
#include "web/ServiceUnit.h"

namespace {

struct ListenCase {
  const char* settings;
  const char* boundIp;
  int port;
};

// Lets gtest name each case on one line; empty settings would otherwise print as nothing.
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

TEST_P(ControllerTest, ListensAsTheSettingsSay) {
  // The controller reads the settings when it is constructed, so the file must be written first.
  folder.WriteIni(GetParam().settings);
  TIWServerController controller;
  EXPECT_EQ(controller.BoundIP, GetParam().boundIp);
  EXPECT_EQ(controller.Port, GetParam().port);
  EXPECT_EQ(controller.SessionTimeoutURL, folder.Path() + "VR/Timeout.html");
  EXPECT_EQ(controller.SessionTimeout, 600);
  EXPECT_EQ(controller.ThreadPoolSize, 32);
}

// Section and key names match in any case, and the address is bound only for bound=1 (not 0, true
// or absent). A hexadecimal port is taken (0x1F90 gives 8080), and no port gives 80.
INSTANTIATE_TEST_SUITE_P(
    Settings, ControllerTest,
    ::testing::Values(ListenCase{"[SERVER]\nbound=1\nip=10.0.0.5\nport=8080\n", "10.0.0.5", 8080},
                      ListenCase{"[server]\nBOUND=0\nip=10.0.0.5\nport=8080\n", "", 8080},
                      ListenCase{"[SERVER]\nip=10.0.0.5\nport=0x1F90\n", "", 8080},
                      ListenCase{"[SERVER]\nbound=true\nip=10.0.0.5\n", "", 80},
                      ListenCase{"", "", 80}));

TEST(ControllerFailureTest, PortThatIsNoWholeNumberStopsTheProgram) {
  testsupport::TestProgramFolder folder("web-badport");
  // Letters, a value above 65535, a negative value and an empty value are all refused.
  for (const char* port : {"abc", "65536", "-1", ""}) {
    folder.WriteIni(std::string("[SERVER]\nport=") + port + "\n");
    EXPECT_THROW(TIWServerController(), std::invalid_argument) << port;
  }
  folder.WriteIni("[SERVER]\nport=abc\n");
  // RunService catches the same error, returns 1 and logs its message.
  EXPECT_EQ(web::RunService({}, folder.Path()), 1);
  EXPECT_NE(testsupport::ReadFile(folder.Path() + "BrimcadeQV.log")
                .find("'abc' is not a valid port number"),
            std::string::npos);
}

TEST(RunModeTest, ReadsTheServiceSwitches) {
  using Kind = web::RunMode::Kind;
  // Switches begin with / or - and match in any case; a bare word or a double dash leaves the
  // program serving.
  EXPECT_EQ(web::ParseRunMode({}).kind, Kind::Serve);
  EXPECT_EQ(web::ParseRunMode({"/install"}).kind, Kind::Install);
  EXPECT_EQ(web::ParseRunMode({"-Uninstall", "/SILENT"}).kind, Kind::Uninstall);
  EXPECT_TRUE(web::ParseRunMode({"-Uninstall", "/SILENT"}).silent);
  EXPECT_EQ(web::ParseRunMode({"INSTALL"}).kind, Kind::Serve);
  EXPECT_EQ(web::ParseRunMode({"--install"}).kind, Kind::Serve);
}

TEST(ServiceUnitTest, InstallWritesAndUninstallRemovesTheUnit) {
  testsupport::TestProgramFolder folder("web-unit");
  const std::string units = folder.Path() + "units";
  std::filesystem::create_directory(units);
  // The second argument is the directory for the unit file, while the unit's --home names the
  // program folder.
  EXPECT_EQ(web::RunService({"-INSTALL", "/silent"}, units), 0);
  const std::string text = testsupport::ReadFile(units + "/BrimcadeQV.service");
  EXPECT_NE(text.find("Description=Brimcade Web Call Recorder\n"), std::string::npos);
  EXPECT_NE(text.find(" --home \"" + folder.Path() + "\"\n"), std::string::npos);
  EXPECT_EQ(web::RunService({"/UNINSTALL", "-SILENT"}, units), 0);
  EXPECT_FALSE(std::filesystem::exists(units + "/BrimcadeQV.service"));
  EXPECT_EQ(web::RunService({"/UNINSTALL", "-SILENT"}, units), 1);  // nothing to remove
}

TEST(ServiceUnitTest, QuotesTheProgramPath) {
  const std::string text = web::ServiceUnitText(
      {"BrimcadeQV", "Brimcade Web Call Recorder", "/opt/my \"q\" 100%/brimcade", "/srv/x"});
  // Quotes are escaped with a backslash and % is doubled, so the path stays one quoted word in
  // ExecStart.
  EXPECT_NE(text.find("ExecStart=\"/opt/my \\\"q\\\" 100%%/brimcade\" --home \"/srv/x\""),
            std::string::npos);
}

}  // namespace
