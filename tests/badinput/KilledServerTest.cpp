// The server killed outright (SIGKILL) in the middle of a conversion and started again: no
// partial file is ever played, and the conversion flag that the killed process left taken is
// waited out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "HalvornEncoder.h"
#include "TestProgramFolder.h"
#include "WebTestSupport.h"
#include "app/ConversionGuard.h"
#include "app/ServerController.h"
#include "base/Settings.h"
#include "pages/PageRegistry.h"
#include "recordings/WavFile.h"
#include "web/Server.h"

namespace badinput {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using webtest::Browser;

constexpr const char* kNotConverted = "The recording could not be converted.";

// The program's server in a child process of its own, which the test can kill.
class ServerProcess {
 public:
  ServerProcess() {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[0]);
      Serve(ends[1]);
    }
    close(ends[1]);
    if (read(ends[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    close(ends[0]);
  }
  ~ServerProcess() { Kill(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int Port() const { return port_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  [[noreturn]] static void Serve(int portOut) {
    ConversionGuard::SetPollInterval(1ms);
    TIWServerController controller;
    web::ServerOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.threads = 4;
    options.sessions.newState = [&controller](web::Session& session) {
      return controller.IWServerControllerBaseNewSession(session);
    };
    options.sessions.startPage = [](web::Session& session) {
      return pages::CreatePage(pages::kStartPage, session);
    };
    web::Server server(options);
    const int port = server.Bind();
    if (write(portOut, &port, sizeof port) != sizeof port) _exit(1);
    close(portOut);
    server.Run();
    _exit(0);
  }

  pid_t pid_ = 0;
  int port_ = 0;
};

// Waits for a file that the server's conversion creates; false when it never comes.
bool AppearsSoon(const std::string& path) {
  for (int i = 0; i < 3000 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
  return fs::exists(path);
}

// Ended, or a zombie that its new parent has yet to reap.
bool EndsSoon(pid_t pid) {
  const auto running = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');
    return end != std::string::npos && line.substr(end + 2, 1) != "Z";
  };
  for (int i = 0; i < 3000 && running(); ++i) std::this_thread::sleep_for(10ms);
  return !running();
}

std::string MediaPath(const std::string& page) {
  std::smatch match;
  return std::regex_search(page, match, std::regex("/media/[0-9a-f]+")) ? match.str() : "";
}

// A recorder with one user and call 80 of today, from a number that a direct link lists.
class KilledServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pages::RegisterPages();
    folder.Exec("insert into tbl_login(id, name, pass, usertype) values (1, 'admin', 'admin', 1)");
    folder.Exec("insert into tbl_user_extensions(id, extno) values (1, '201')");
    fs::create_directories(folder.Path() + "VR/files/REC00001");
  }
  void AddCall(const std::string& file) {
    folder.Exec(
        "insert into tblvrcalls(record_id, calldate, calltime, destcli, callercli, duration, "
        "direction, vrfilename, callrecordid, calltag, agent_id) values (80, "
        "date('now','localtime'), 36000, '777', '07700900301', 5, 'O', 'REC00001', '" +
        file + "', null, '201')");
  }

  // Logs in through the direct link that lists call 80; the browser then plays it with Play().
  Browser ListCall(int port) {
    Browser browser(port);
    browser.Get("/?FindCalls=07700900301");
    browser.Post("IWButton2", {{"IWEdit1", "admin"}, {"IWEdit2", "admin"}});
    browser.Post("IWTimer1");
    return browser;
  }
  // Sends the play of the listed call without waiting for the answer, which never comes.
  static void StartPlay(const Browser& browser, webtest::Connection& connection) {
    const std::string body = "__page=" + browser.LastToken() +
                             "&__event=gCalls.image%3A0&__session=" + browser.SessionId();
    connection.Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: QVKEY=" + browser.Key() +
                    "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  void TearDown() override { unsetenv("BADINPUT_STALL"); }
  std::string Cache() const { return folder.Path() + "Files/Recording80.wav"; }
  std::vector<std::string> FilesLeft() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.Path() + "Files"))
      names.push_back(entry.path().filename());
    return names;
  }

  testsupport::TestProgramFolder folder{"killed-server"};
};

TEST_F(KilledServerTest, KilledDuringACodecConversion) {
  fs::copy_file(STALLING_HALVORN_SO, folder.Path() + "Halvorn.so");
  testsupport::WriteFile(folder.Path() + "VR/files/REC00001/1.V64", std::string(20000, 'U'));
  AddCall("1.V64");
  const std::string stall = folder.Path() + "stall";
  setenv("BADINPUT_STALL", stall.c_str(), 1);
  testsupport::WriteFile(stall, "");
  {
    ServerProcess server;
    ASSERT_NE(server.Port(), 0);
    Browser browser = ListCall(server.Port());
    webtest::Connection play(server.Port());
    StartPlay(browser, play);
    ASSERT_TRUE(AppearsSoon(stall + ".reached"));
    server.Kill();
  }
  // Half a conversion lies beside the cache file, and the flag stays taken.
  const std::vector<std::string> left = FilesLeft();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("Recording80.wav.tmp-", 0), 0u) << left[0];
  EXPECT_FALSE(fs::exists(Cache()));
  EXPECT_TRUE(base::ReadIsDecrypting());

  fs::remove(stall);
  ServerProcess restarted;
  Browser browser = ListCall(restarted.Port());
  const auto played = browser.Post("gCalls.image:0");
  ASSERT_TRUE(played);
  const std::string media = MediaPath(played->body);
  ASSERT_FALSE(media.empty());
  EXPECT_FALSE(base::ReadIsDecrypting());
  const auto wav = browser.Get(media);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->body, testsupport::ReadFile(Cache()));
  const std::vector<int16_t> samples = halvorn::ReadPcmWav(Cache());
  EXPECT_EQ(samples.size() * 2 + 44, wav->body.size());  // the header says what the file holds
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 1000; }));
}

// The stand-in converter: with "hang" in its folder it writes half a WAV and stops for good;
// with "empty" it writes nothing; otherwise it writes the whole recording.
constexpr const char* kConverter =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "if [ -e \"$dir/hang\" ]; then\n"
    "  head -c 3000 \"$dir/whole.wav\" > \"$dir/temp.wav\"\n"
    "  echo $$ > \"$dir/converter.pid\"\n"
    "  exec sleep 600\n"
    "fi\n"
    "[ -e \"$dir/empty\" ] && exit 0\n"
    "cp \"$dir/whole.wav\" \"$dir/temp.wav\"\n";

TEST_F(KilledServerTest, KilledWhileTheConverterRuns) {
  const std::string player = folder.Path() + "VR/Player/";
  testsupport::WriteFile(player + "ConvertFile", kConverter);
  fs::permissions(player + "ConvertFile", fs::perms::owner_all);
  halvorn::WritePcmWav(player + "whole.wav", halvorn::SpeechLikeSignal(8000, 9));
  testsupport::WriteFile(folder.Path() + "VR/files/REC00001/2.KVX", "container");
  AddCall("2.KVX");
  testsupport::WriteFile(player + "hang", "");
  {
    ServerProcess server;
    Browser browser = ListCall(server.Port());
    webtest::Connection play(server.Port());
    StartPlay(browser, play);
    ASSERT_TRUE(AppearsSoon(player + "converter.pid"));
    server.Kill();
    // The converter ends with the server: it would go on writing the work files of the next start.
    const pid_t converter = std::stoi(testsupport::ReadFile(player + "converter.pid"));
    EXPECT_TRUE(EndsSoon(converter));
    if (!EndsSoon(converter)) kill(converter, SIGKILL);
  }
  EXPECT_EQ(fs::file_size(player + "temp.wav"), 3000u);
  EXPECT_FALSE(fs::exists(Cache()));
  EXPECT_TRUE(base::ReadIsDecrypting());

  // After the restart a converter that writes nothing gives nothing to play: the half-written
  // output of the killed run is not taken for its result.
  fs::remove(player + "hang");
  testsupport::WriteFile(player + "empty", "");
  ServerProcess restarted;
  Browser browser = ListCall(restarted.Port());
  const auto failed = browser.Post("gCalls.image:0");
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->body.find(kNotConverted), std::string::npos);
  EXPECT_TRUE(MediaPath(failed->body).empty());
  EXPECT_FALSE(fs::exists(Cache()));
  EXPECT_FALSE(base::ReadIsDecrypting());

  fs::remove(player + "empty");
  const std::string media = MediaPath(browser.Post("gCalls.image:0")->body);
  ASSERT_FALSE(media.empty());
  EXPECT_EQ(browser.Get(media)->body, testsupport::ReadFile(player + "whole.wav"));
}

}  // namespace
}  // namespace badinput
