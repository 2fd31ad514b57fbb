// The server killed outright (SIGKILL) in the middle of a conversion and started again: no
// partial file is ever played, and the conversion flag that the killed process left taken is
// waited out. The program stopped (SIGTERM) while a play waits for the flag: it stops at once
// and starts again on the same port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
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

// The program itself, started on a program folder, with its standard output read.
class ProgramProcess {
 public:
  explicit ProgramProcess(const std::string& home) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string program = BRIMCADE_PROGRAM, option = "--home", folder = home;
    char* argv[] = {program.data(), option.data(), folder.data(), nullptr};
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = out[0];
    if (failed != 0) throw std::runtime_error("cannot start " + program);
  }
  ~ProgramProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // True once the program says it listens; false when it ends first.
  bool Listening() {
    std::string said;
    char buffer[256];
    for (ssize_t got; said.find("Listening on ") == std::string::npos;) {
      if ((got = read(output_, buffer, sizeof buffer)) <= 0) return false;
      said.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  void Signal(int signal) const { kill(pid_, signal); }
  // The exit code; -1 when a signal ended the program.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  int output_ = -1;
};

// A port of loopback that nothing listens on.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// Counts the opens of one file of a folder.
class OpenWatch {
 public:
  OpenWatch(const std::string& folder, std::string name)
      : inotify_(inotify_init1(IN_CLOEXEC)), name_(std::move(name)) {
    inotify_add_watch(inotify_, folder.c_str(), IN_OPEN);
  }
  ~OpenWatch() { close(inotify_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  void AwaitOpens(int count) {
    alignas(inotify_event) char buffer[4096];
    while (count > 0) {
      const ssize_t got = read(inotify_, buffer, sizeof buffer);
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) --count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int inotify_;
  std::string name_;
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

// A play waits for the flag that another process holds, for up to 37 seconds; a stop ends the
// wait, the play is answered, and the port is free for the next start at once.
TEST_F(KilledServerTest, AStopEndsTheWaitForTheFlagAndFreesThePort) {
  AddCall("1.V64");
  const std::string port = std::to_string(FreePort());
  folder.SetIni("SERVER", "port", port);
  base::WriteIsDecrypting(true);  // as another process of the folder does around its conversion
  auto program = std::make_unique<ProgramProcess>(folder.Path());
  ASSERT_TRUE(program->Listening());
  Browser browser = ListCall(std::stoi(port));
  OpenWatch settingsReads(folder.Path(), "Brimcade.ini");
  webtest::Connection play(std::stoi(port));
  StartPlay(browser, play);
  settingsReads.AwaitOpens(2);  // the play reads the flag again: it waits

  const auto stop = std::chrono::steady_clock::now();
  program->Signal(SIGTERM);
  const auto answer = play.Receive();
  EXPECT_EQ(program->Wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stop, 10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(webtest::PageAlerts(answer->body),
            std::vector<std::string>{"The server is stopping. Please try again shortly."});
  const std::string log = testsupport::ReadFile(folder.Path() + "BrimcadeQV.log");
  EXPECT_NE(log.find(" The server stops (SIGTERM): it accepts no more connections and answers "
                     "the requests under way.\n"),
            std::string::npos);
  EXPECT_NE(log.find(" The server has stopped.\n"), std::string::npos);

  program = std::make_unique<ProgramProcess>(folder.Path());
  ASSERT_TRUE(program->Listening());
  EXPECT_EQ(Browser(std::stoi(port)).Get("/")->status, 200);
}

}  // namespace
}  // namespace badinput
