/*
 * Lets the codec tests load a codec library, run a conversion and judge what it wrote. A
 * LoadedLibrary resolves the library's two entry points into the CodecLibrary that Convert hands
 * to ConvertCodecRecording. One process-wide mutex is shared by all those conversions. TempFolder
 * holds the sources and targets. ReadWav turns a written target back into header fields and
 * samples, which SnrDb and EnvelopeCorrelation score against the source audio.
 */
#include "CodecTestSupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <stdexcept>

namespace codectest {

LoadedLibrary::LoadedLibrary(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
  codec_.ServiceCall = reinterpret_cast<recordings::ServiceCallFn>(Symbol("ServiceCall"));
  codec_.CELP_V64_PCM = reinterpret_cast<recordings::CelpV64PcmFn>(Symbol("CELP_V64_PCM"));
}

LoadedLibrary::~LoadedLibrary() {
  // The handle is never null here, because the constructor throws when dlopen fails.
  dlclose(handle_);
}

void* LoadedLibrary::Symbol(const char* name) const {
  return dlsym(handle_, name);
}

void LoadedLibrary::HandKey(const halvorn::Key& key) const {
  // ServiceCall takes a writable pointer, so the folder text is passed through a local char array
  // rather than a literal.
  char folder[] = "/";
  codec_.ServiceCall("EncryptionKey", static_cast<int32_t>(key.word[0]),
                     static_cast<int32_t>(key.word[1]), static_cast<int32_t>(key.word[2]),
                     static_cast<int32_t>(key.word[3]), folder, 0, 0, 0);
  // A negative length makes this a reset call rather than a decode, so the decoders start afresh
  // right after the key is handed over.
  codec_.CELP_V64_PCM(nullptr, nullptr, nullptr, nullptr, nullptr, -1, 0);
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "codec-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own writable buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // The trailing slash lets callers append file names directly.
  path_ = pattern + "/";
}

TempFolder::~TempFolder() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorting makes the result independent of directory order, so tests can compare it with a fixed
  // vector.
  std::sort(names.begin(), names.end());
  return names;
}

Wav ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing or unreadable file reads as zero bytes and so also fails here.
  if (bytes.size() < 44) throw std::runtime_error(path + ": shorter than a WAV header");
  const auto le32 = [&](size_t at) {
    uint32_t v = 0;
    // Little-endian: the byte at `at` is the lowest. For example, bytes 0x10 0x02 0x00 0x00 give
    // 0x0210, which is 528.
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    return v;
  };
  Wav wav;
  wav.header = bytes.substr(0, 44);
  wav.riffSize = le32(4);
  // Only these two size fields are read from the header; its other fields are kept as raw bytes
  // and not checked.
  wav.dataSize = le32(40);
  // An odd trailing byte is dropped. For example, 44 + 5 bytes give 2 samples.
  wav.samples.resize((bytes.size() - 44) / 2);
  for (size_t i = 0; i < wav.samples.size(); ++i) {
    // Each byte goes through uint8_t first, so a char with its high bit set is not sign-extended
    // before the high byte is shifted in.
    wav.samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[44 + 2 * i]) |
                                          static_cast<uint8_t>(bytes[45 + 2 * i]) << 8);
  }
  return wav;
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

double SnrDb(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
             int maxLag) {
  double best = -1e9;
  // Each lag compares original[i] with decoded[i + lag] over their overlap, and the best ratio
  // wins. A decoder output delayed by 40 samples scores best at lag 40.
  for (int lag = 0; lag <= maxLag; ++lag) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i + lag < decoded.size() && i < original.size(); ++i) {
      const double s = original[i], d = decoded[i + lag];
      signal += s * s;
      noise += (s - d) * (s - d);
    }
    // Flooring the noise keeps identical signals finite. For example, a noise power 1/100 of the
    // signal power gives 10 * log10(100) = 20 dB.
    best = std::max(best, 10 * std::log10(signal / std::max(noise, 1e-9)));
  }
  return best;
}

double EnvelopeCorrelation(const std::vector<int16_t>& original,
                           const std::vector<int16_t>& decoded) {
  constexpr size_t kFrame = 160;
  constexpr double kQuiet = 1e4;  // power of an RMS of 100: quieter frames count as silence
  std::vector<double> a, b;
  // Only whole 160-sample frames within the shorter signal are scored, and trailing samples are
  // ignored.
  for (size_t at = 0; at + kFrame <= std::min(original.size(), decoded.size()); at += kFrame) {
    double ea = 0, eb = 0;
    for (size_t i = at; i < at + kFrame; ++i) {
      ea += static_cast<double>(original[i]) * original[i];
      eb += static_cast<double>(decoded[i]) * decoded[i];
    }
    // Adding kQuiet before the log floors every frame near 40 dB, so low-level hiss in the decoded
    // audio does not count against its silent frames.
    a.push_back(10 * std::log10(ea / kFrame + kQuiet));
    b.push_back(10 * std::log10(eb / kFrame + kQuiet));
  }
  const auto mean = [](const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  };
  const double ma = mean(a), mb = mean(b);
  double cov = 0, va = 0, vb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    cov += (a[i] - ma) * (b[i] - mb);
    va += (a[i] - ma) * (a[i] - ma);
    vb += (b[i] - mb) * (b[i] - mb);
  }
  // Pearson correlation of the two envelopes. The floor keeps flat envelopes, such as both silent
  // throughout, from dividing by zero.
  return cov / std::sqrt(std::max(va * vb, 1e-12));
}

void Convert(const recordings::CodecLibrary* codec, const std::string& source,
             const std::string& target, std::vector<std::string>* log) {
  // One static mutex serves every Convert call in the process, so concurrent conversions in
  // different threads all share the same lock.
  static std::mutex lock;
  recordings::ConvertCodecRecording(source, target,
                                    {codec, lock, [log](const std::string& message) {
                                       if (log) log->push_back(message);
                                     }});
}

}  // namespace codectest
