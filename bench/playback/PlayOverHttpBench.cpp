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
#include "support/HttpTab.h"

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

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One play of the only listed call, from the Play event to the first byte of its audio.
double TimePlay(bench::HttpTab& browser) {
  static const std::regex kMedia("src=\"(/media/[0-9a-f]+)\"");
  const auto start = Clock::now();
  const std::string page = browser.Post("gCalls.image:0");
  std::smatch match;
  if (!std::regex_search(page, match, kMedia)) throw std::runtime_error("no player after Play");
  browser.FirstByte(match[1]);
  const double ms = Milliseconds(Clock::now() - start);
  browser.DrainRest();
  return ms;
}

int Time(const std::string& folder, const std::string& address, const std::string& user,
         const std::string& userId, int runs) {
  bench::HttpTab browser(address);
  browser.Open();
  browser.Post("IWButton2", {{"IWEdit1", user}, {"IWEdit2", user}});
  std::printf(
      "5-minute recordings, Play event to first audio byte over HTTP, ms (best / median of %d)\n",
      runs);
  std::printf("%-10s %20s %20s\n", "recording", "first play", "second play");
  bool fast = true;
  for (const auto& entry : fs::directory_iterator(folder + "VR/files/BENCH001")) {
    const std::string name = entry.path().filename().string();
    browser.Post("IWButton1", {{"IWEdit3", "bench " + name}});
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
