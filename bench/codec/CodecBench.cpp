// Conversion speed of a 10-minute recording of each kind through Halvorn.so, as a multiple of real
// time, next to sox decoding the same A-law and GSM audio. Run: codec_bench [runs]
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "HalvornEncoder.h"
#include "recordings/CodecConversion.h"

// Handed to posix_spawnp so the child runs with this process's environment, including the PATH it
// searches for sox.
extern char** environ;

namespace {

// 600 seconds is ten minutes, which at 8000 samples a second is 4,800,000 samples of speech.
constexpr double kSeconds = 600;
// The same key encodes the recordings and is handed to the library in LoadLibrary.
const halvorn::Key kKey{{0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u}};

double BestMs(int runs, const std::function<void()>& work) {
  // Starting at 1e300 means the first run always replaces it. Callers pass runs of at least 1.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

void Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  // argv points into the buffers of `args`, which is taken by value so they live through the
  // spawn. It ends with the null entry that exec-style calls require.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Throws unless the child exited normally with status 0. A signal or a nonzero exit both count
  // as failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
}

recordings::CodecLibrary LoadLibrary() {
  // RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than
  // mid-benchmark.
  void* handle = dlopen(HALVORN_SO, RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(dlerror());
  recordings::CodecLibrary codec{
      reinterpret_cast<recordings::ServiceCallFn>(dlsym(handle, "ServiceCall")),
      reinterpret_cast<recordings::CelpV64PcmFn>(dlsym(handle, "CELP_V64_PCM"))};
  char folder[] = "/";
  // The key's four words are passed to ServiceCall as signed 32-bit values before any conversion
  // runs.
  codec.ServiceCall("EncryptionKey", static_cast<int32_t>(kKey.word[0]),
                    static_cast<int32_t>(kKey.word[1]), static_cast<int32_t>(kKey.word[2]),
                    static_cast<int32_t>(kKey.word[3]), folder, 0, 0, 0);
  codec.CELP_V64_PCM(nullptr, nullptr, nullptr, nullptr, nullptr, -1, 0);
  return codec;
}

// The GSM frames of a ".C11" stream without the padding of its full blocks.
std::string PlainGsm(const std::string& c11) {
  std::string frames;
  // Walks whole kBlockBytes blocks and keeps only the frame bytes at the start of each. substr
  // clamps at the end, so a short final block keeps what it has.
  for (size_t at = 0; at < c11.size(); at += halvorn::kBlockBytes) {
    frames += c11.substr(at, halvorn::kGsmBlockFrames * halvorn::kGsmFrameBytes);
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for non-numeric text, which max raises to 1. The default is 5.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string pattern = (std::filesystem::temp_directory_path() / "codec-bench-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so `pattern` becomes the path of the created folder.
  if (!mkdtemp(pattern.data())) return 1;
  const std::string folder = pattern + "/";

  const auto speech = halvorn::SpeechLikeSignal(static_cast<size_t>(kSeconds * 8000));
  const recordings::CodecLibrary codec = LoadLibrary();
  std::mutex lock;
  const recordings::ConversionServices services{&codec, lock, [](const std::string& message) {
                                                  std::fprintf(stderr, "%s\n", message.c_str());
                                                }};

  std::printf("%-6s %10s %12s\n", "kind", "ms", "x real time");
  double v64 = 0, c11 = 0;
  bool othersFast = true;
  for (const std::string& kind : halvorn::EncodableKinds()) {
    const std::string source = folder + "call" + kind;
    halvorn::WriteFileBytes(source, halvorn::EncodeRecording(speech, kind, kKey));
    const double ms = BestMs(
        runs, [&] { recordings::ConvertCodecRecording(source, folder + "out.wav", services); });
    // The real-time factor is 600000 ms divided by the conversion time, so 60 ms gives 10000x.
    std::printf("%-6s %10.1f %12.0f\n", kind.c_str(), ms, kSeconds * 1000 / ms);
    if (kind == ".V64") v64 = ms;
    if (kind == ".C11") c11 = ms;
    // Every kind other than .V64, .C11 and .WAV must reach 1000x real time, meaning it converts
    // ten minutes in under 600 ms.
    if (kind != ".V64" && kind != ".C11" && kind != ".WAV" && kSeconds * 1000 / ms < 1000) {
      othersFast = false;
    }
  }

  // The same speech is written as bare streams for sox: raw A-law from the .V64 encoding, and GSM
  // frames from the .C11 encoding with block padding removed.
  halvorn::WriteFileBytes(folder + "plain.al", halvorn::EncodePlainStream(speech, ".V64"));
  halvorn::WriteFileBytes(folder + "plain.gsm",
                          PlainGsm(halvorn::EncodePlainStream(speech, ".C11")));
  const std::string out = folder + "sox.wav";
  const double soxAlaw = BestMs(runs, [&] {
    // Raw A-law has no header, so sox must be told its type, rate and channel count.
    Run({"sox", "-t", "al", "-r", "8000", "-c", "1", folder + "plain.al", "-b", "16", "-e",
         "signed", out});
  });
  const double soxGsm = BestMs(runs, [&] {
    Run({"sox", "-t", "gsm", folder + "plain.gsm", "-b", "16", "-e", "signed", out});
  });
  std::printf("sox A-law %.1f ms, GSM %.1f ms\n", soxAlaw, soxGsm);
  // Each ratio is conversion time over sox's time, so lower is faster. The goal is at most 1.5.
  std::printf(
      ".V64 / sox A-law %.2f (goal <= 1.5), .C11 / sox GSM %.2f (goal <= 1.5), "
      "others >= 1000x real time: %s\n",
      v64 / soxAlaw, c11 / soxGsm, othersFast ? "yes" : "no");

  std::filesystem::remove_all(folder);
  return 0;
}
