// Time from the call finder's Play event, sent over HTTP, to the first byte of the audio that the
// browser then fetches through /media/TOKEN, for a 5-minute recording of each kind: the first
// play (the cache file absent) and the second (the cache file there).
// Goals: first play under 300 ms for every kind, second play under 10 ms where it reuses the cache
// file (container and archived recordings are converted again at every play).
//
//   play-http-bench write FOLDER            writes the recordings into FOLDER/VR/files/BENCH001
//                                           (an 8-letter folder, as the recorder names them) and
//                                           prints the file name of each
//   play-http-bench time FOLDER HOST:PORT USER USER_ID [RUNS]
//                                           times the plays of the calls tagged "bench <name>"
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "HalvornEncoder.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"
#include "recordings/RunProgram.h"
#include "support/TcpConnect.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kSeconds = 300;

std::vector<std::string> WriteRecordings(const std::string& folder) {
  base::SetProgramFolder(folder);
  const base::IniFile settings = base::ReadSettings();
  const auto key = halvorn::ParseKey(settings.ReadString("SYSTEM", "CodecKey", ""));
  if (!key) throw std::runtime_error("no CodecKey in the settings");
  const std::string stored = folder + "VR/files/BENCH001/";
  fs::create_directories(stored);
  const auto speech = halvorn::SpeechLikeSignal(kSeconds * 8000);
  std::vector<std::string> names;
  for (const std::string& kind : halvorn::EncodableKinds()) {
    halvorn::WriteFileBytes(stored + "call" + kind, halvorn::EncodeRecording(speech, kind, *key));
    names.push_back("call" + kind);
  }
  const std::string wav = stored + "call.wav";
  halvorn::WritePcmWav(wav, speech);
  const recordings::RunOptions wait{.Wait = true};
  if (recordings::RunProgram(folder + "VR/Player/ConvertFile",
                             "--make-kvx ulaw " + wav + " " + stored + "call.KVX", wait) == 0)
    names.push_back("call.KVX");
  const std::string password = settings.ReadString("SYSTEM", "ArchivePassword", "");
  if (recordings::RunProgram(
          "/usr/bin/7z",
          "a -tzip -mem=AES256 -p" + password + " " + stored + "call.vxq " + wav + " -bso0 -bsp0",
          wait) == 0)
    names.push_back("call.vxq");
  fs::remove(wav);
  return names;
}

// One browser on one kept-alive connection: its session cookie and the token of the page shown.
class Connection {
 public:
  explicit Connection(const std::string& address) : fd_(bench::TcpConnect(address)) {}
  ~Connection() { close(fd_); }

  std::string Open() { return Page("GET / HTTP/1.1\r\nHost: b\r\n" + Cookie() + "\r\n"); }

  std::string Post(const std::string& fields) {
    const std::string body = "__page=" + token_ + "&" + fields;
    return Page("POST / HTTP/1.1\r\nHost: b\r\n" + Cookie() +
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  // Asks for the media and reads up to the first byte of the audio; the rest is read and
  // dropped afterwards, outside the time.
  void FirstAudioByte(const std::string& token) {
    Send("GET /media/" + token + " HTTP/1.1\r\nHost: b\r\n" + Cookie() + "\r\n");
    std::string data;
    while (data.find("\r\n\r\n") == std::string::npos || data.size() <= data.find("\r\n\r\n") + 4)
      Receive(data);
    pending_ = std::move(data);
  }
  void DrainMedia() { Answer(std::move(pending_)); }

 private:
  std::string Cookie() const { return cookie_.empty() ? "" : "Cookie: " + cookie_ + "\r\n"; }

  void Send(const std::string& request) {
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = send(fd_, request.data() + sent, request.size() - sent, 0);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<size_t>(n);
    }
  }

  void Receive(std::string& data) {
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) throw std::runtime_error("the server closed the connection");
    data.append(buffer, static_cast<size_t>(n));
  }

  // Reads one whole answer (Content-Length framed), starting with what was read already.
  std::string Answer(std::string data) {
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) Receive(data);
    const std::string headers = data.substr(0, end);
    static const std::regex kLength("content-length: *(\\d+)", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(headers, match, kLength)) throw std::runtime_error("no length");
    const size_t length = std::stoul(match[1]);
    while (data.size() < end + 4 + length) Receive(data);
    static const std::regex kCookie("set-cookie: *([^;\r]+)", std::regex::icase);
    if (std::regex_search(headers, match, kCookie) && match[1].str().find("QVANSWER") != 0)
      cookie_ = match[1];
    return data.substr(end + 4, length);
  }

  std::string Page(const std::string& request) {
    Send(request);
    std::string body = Answer({});
    static const std::regex kToken("name=\"__page\" value=\"([^\"]+)\"");
    std::smatch match;
    if (std::regex_search(body, match, kToken)) token_ = match[1];
    const size_t alert = body.find("alert(");
    if (alert != std::string::npos)
      throw std::runtime_error("the page alerted: " +
                               body.substr(alert, body.find(')', alert) - alert));
    return body;
  }

  int fd_ = -1;
  std::string cookie_, token_, pending_;
};

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One play of the only listed call, from the Play event to the first byte of its audio.
double TimePlay(Connection& browser) {
  static const std::regex kMedia("src=\"/media/([^\"]+)\"");
  const auto start = Clock::now();
  const std::string page = browser.Post("__event=gCalls.image%3A0");
  std::smatch match;
  if (!std::regex_search(page, match, kMedia)) throw std::runtime_error("no player after Play");
  browser.FirstAudioByte(match[1]);
  const double ms = Milliseconds(Clock::now() - start);
  browser.DrainMedia();
  return ms;
}

int Time(const std::string& folder, const std::string& address, const std::string& user,
         const std::string& userId, int runs) {
  Connection browser(address);
  browser.Open();
  browser.Post("__event=IWButton2&IWEdit1=" + user + "&IWEdit2=" + user);
  std::printf(
      "5-minute recordings, Play event to first audio byte over HTTP, ms (best / median of %d)\n",
      runs);
  std::printf("%-10s %20s %20s\n", "recording", "first play", "second play");
  bool fast = true;
  for (const auto& entry : fs::directory_iterator(folder + "VR/files/BENCH001")) {
    const std::string name = entry.path().filename().string();
    browser.Post("__event=IWButton1&IWEdit3=bench+" + name);
    std::vector<double> first, second;
    std::printf("%-10s", name.c_str());
    std::fflush(stdout);
    for (int run = 0; run < runs; ++run) {
      for (const auto& cached : fs::directory_iterator(folder + "Files")) {
        if (cached.path().filename().string().starts_with("Recording_" + userId + "_"))
          fs::remove(cached.path());
      }
      first.push_back(TimePlay(browser));
      second.push_back(TimePlay(browser));
    }
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    std::printf(" %9.1f / %8.1f %9.1f / %8.1f\n", first.front(), first[first.size() / 2],
                second.front(), second[second.size() / 2]);
    // The call finder converts a container or an archived recording again at every play.
    const bool reused =
        name.find(".KVX") == std::string::npos && name.find(".vxq") == std::string::npos;
    fast = fast && first[first.size() / 2] < 300 && (!reused || second[second.size() / 2] < 10);
  }
  std::printf("every first play under 300 ms, every second play from the cache under 10 ms: %s\n",
              fast ? "yes" : "no");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "write") {
      for (const std::string& name : WriteRecordings(args[1])) std::printf("%s\n", name.c_str());
      return 0;
    }
    if (args.size() >= 5 && args[0] == "time") {
      return Time(args[1], args[2], args[3], args[4], args.size() > 5 ? std::stoi(args[5]) : 5);
    }
    std::fprintf(
        stderr,
        "usage: play-http-bench write FOLDER | time FOLDER HOST:PORT USER USER_ID [RUNS]\n");
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
