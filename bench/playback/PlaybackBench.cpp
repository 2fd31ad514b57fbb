// Time from a play to the first byte of its audio for a 5-minute recording of each kind, through
// the play service: the first play (conversion into the cache) and the second (the cache file
// reused, or converted again where the call finder's rules say so).
// Goals: first play under 300 ms for every codec kind, second play under 10 ms.
// With --concurrent, PLAYS plays of different calls start at once, so that they wait for one
// another's conversion flag: p50, p95 and max of the time from a play to its first audio byte
// (the goal under load: p95 under 300 ms, max under 2 s), for first plays, each converting its
// recording, and for second plays of codec recordings, which convert nothing but still take the
// flag.
// Run: playback_bench [runs] | playback_bench --concurrent [plays] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HalvornEncoder.h"
#include "app/RecordingCache.h"
#include "app/RecordingPlayback.h"
#include "app/SessionData.h"
#include "base/ProgramFolder.h"
#include "recordings/RunProgram.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSeconds = 300;
constexpr const char* kKey = "0x01234567,0x89ABCDEF,0xFEDCBA98,0x76543210";
constexpr const char* kPassword = "bench-archive-pass";

double Ms(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double BestMs(int runs, const std::function<void()>& before, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    before();
    best = std::min(best, Ms(work));
  }
  return best;
}

bool Run(const std::string& program, const std::string& parameters) {
  return recordings::RunProgram(program, parameters, {.Wait = true}) == 0;
}

// A program folder with the codec library, the converter and a 5-minute recording of each kind.
std::vector<std::string> MakeFolder(const std::string& folder) {
  for (const char* sub : {"Files", "Log", "VR/Player", "VR/files/REC00001"}) {
    fs::create_directories(folder + sub);
  }
  std::ofstream(folder + "Brimcade.ini")
      << "[Server]\r\nDriver=sqlite\r\nDatabaseName=none.db\r\n[SYSTEM]\r\nCodecKey=" << kKey
      << "\r\nArchivePassword=" << kPassword << "\r\nIsDecrypting=0\r\n";
  fs::copy_file(HALVORN_SO, folder + "Halvorn.so");
  fs::copy_file(CONVERT_FILE, folder + "VR/Player/ConvertFile");

  const auto speech = halvorn::SpeechLikeSignal(kSeconds * 8000);
  const std::string stored = folder + "VR/files/REC00001/";
  std::vector<std::string> names;
  for (const std::string& kind : halvorn::EncodableKinds()) {
    halvorn::WriteFileBytes(stored + "call" + kind,
                            halvorn::EncodeRecording(speech, kind, *halvorn::ParseKey(kKey)));
    names.push_back("call" + kind);
  }
  halvorn::WritePcmWav(stored + "call.wav", speech);
  if (Run(CONVERT_FILE, "--make-kvx ulaw " + stored + "call.wav " + stored + "call.KVX"))
    names.push_back("call.KVX");
  if (Run("/usr/bin/7z", "a -tzip -mem=AES256 -p" + std::string(kPassword) + " " + stored +
                             "call.vxq " + stored + "call.wav -bso0 -bsp0"))
    names.push_back("call.vxq");
  return names;
}

// The play, then the first bytes of the audio read as the media request reads them.
void PlayAndRead(TFeaturesDM& dm, const std::string& stored, const std::string& cache,
                 PlayRules rules) {
  if (!PrepareRecording(dm, "REC00001\\" + stored, cache, rules)) {
    std::fprintf(stderr, "%s did not play\n", stored.c_str());
    std::exit(1);
  }
  char first[4096];
  std::ifstream(cache, std::ios::binary).read(first, sizeof first);
}

// Each play's time to its first audio byte, for `plays` plays that start together, round after
// round; play i plays recording i (in turn through `names`) into a cache file of its own, which
// is removed before each round for first plays.
std::vector<double> ConcurrentPlays(const std::vector<std::string>& names, int plays, int rounds,
                                    bool firstPlays) {
  std::vector<std::unique_ptr<TFeaturesDM>> sessions;
  for (int i = 0; i < plays; ++i) sessions.push_back(std::make_unique<TFeaturesDM>());
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> ms(static_cast<size_t>(plays));
    std::latch start(plays);
    std::vector<std::thread> threads;
    for (int i = 0; i < plays; ++i) {
      const std::string cache = RecordingCache::CallFinderFile("1", std::to_string(i));
      if (firstPlays) fs::remove(cache);
      threads.emplace_back([&, i, cache] {
        const std::string& name = names[static_cast<size_t>(i) % names.size()];
        start.arrive_and_wait();
        ms[static_cast<size_t>(i)] = Ms([&] {
          PlayAndRead(*sessions[static_cast<size_t>(i)], name, cache, PlayRules::CallFinder);
        });
      });
    }
    for (auto& thread : threads) thread.join();
    times.insert(times.end(), ms.begin(), ms.end());
  }
  std::sort(times.begin(), times.end());
  return times;
}

bool IsCodecKind(const std::string& name) {
  return name.find(".KVX") == std::string::npos && name.find(".vxq") == std::string::npos;
}

void PrintTimes(const char* what, std::vector<double> times) {
  const auto at = [&](double share) {
    return times[std::min(times.size() - 1, static_cast<size_t>(share * times.size()))];
  };
  std::printf("%-44s p50 %7.1f  p95 %7.1f  max %7.1f\n", what, at(0.5), at(0.95), times.back());
}

int Concurrent(const std::vector<std::string>& names, int plays, int rounds) {
  std::vector<std::string> codec;
  std::copy_if(names.begin(), names.end(), std::back_inserter(codec), IsCodecKind);
  std::printf("%d plays of 5-minute recordings that start together, %d rounds, ms\n", plays,
              rounds);
  PrintTimes("first plays (every kind in turn)", ConcurrentPlays(names, plays, rounds, true));
  ConcurrentPlays(codec, plays, 1, true);  // writes the cache files
  PrintTimes("second plays (codec kinds, cache files there)",
             ConcurrentPlays(codec, plays, rounds, false));
  return 0;
}

int Sequential(const std::vector<std::string>& names, int runs) {
  TFeaturesDM dm;
  if (!dm.CodecAvailable()) return 1;
  dm.UserId = "1";
  std::printf("5-minute recordings, best of %d, ms\n", runs);
  std::printf("%-10s %12s %14s %14s\n", "recording", "first play", "second (finder)",
              "second (login)");
  bool codecFirstFast = true, secondFast = true;
  for (const std::string& name : names) {
    const std::string cache = RecordingCache::CallFinderFile("1", "1");
    const auto removeCache = [&] { fs::remove(cache); };
    const auto keepCache = [] {};
    const double first =
        BestMs(runs, removeCache, [&] { PlayAndRead(dm, name, cache, PlayRules::CallFinder); });
    const double finder =
        BestMs(runs, keepCache, [&] { PlayAndRead(dm, name, cache, PlayRules::CallFinder); });
    const double login =
        BestMs(runs, keepCache, [&] { PlayAndRead(dm, name, cache, PlayRules::LoginPageGrid); });
    std::printf("%-10s %12.1f %14.1f %14.1f\n", name.c_str(), first, finder, login);
    const bool codec = IsCodecKind(name);
    if (codec && first >= 300) codecFirstFast = false;
    if (login >= 10 || (codec && finder >= 10)) secondFast = false;
  }
  std::printf("codec first plays under 300 ms: %s; second plays from the cache under 10 ms: %s\n",
              codecFirstFast ? "yes" : "no", secondFast ? "yes" : "no");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool concurrent = !args.empty() && args[0] == "--concurrent";
  const auto number = [&](size_t at, int fallback) {
    return args.size() > at ? std::max(1, std::atoi(args[at].c_str())) : fallback;
  };
  std::string pattern = (fs::temp_directory_path() / "playback-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::string folder = pattern + "/";
  base::SetProgramFolder(folder);
  const std::vector<std::string> names = MakeFolder(folder);
  const int result =
      concurrent ? Concurrent(names, number(1, 16), number(2, 5)) : Sequential(names, number(0, 5));
  fs::remove_all(folder);
  return result;
}
