// Feeds random recordings of every kind to the codec conversion with the stand-in library linked
// in. The input's first byte picks the kind, the rest is the plain stream, encrypted here so that
// the decoders see the fuzzer's bytes. Every conversion of a readable source must complete with a
// WAV whose header counts exactly the samples that follow it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Halvorn.h"
#include "HalvornEncoder.h"
#include "recordings/CodecConversion.h"

namespace {

const char* const kKinds[] = {".V64", ".WAV", ".729", ".V36", ".C10", ".C11",
                              ".C12", ".C20", ".C30", ".XYZ", ""};
const halvorn::Key kKey{{0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u}};

struct Setup {
  Setup() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern + "/";
    char programFolder[] = "/";
    ServiceCall("EncryptionKey", static_cast<int32_t>(kKey.word[0]),
                static_cast<int32_t>(kKey.word[1]), static_cast<int32_t>(kKey.word[2]),
                static_cast<int32_t>(kKey.word[3]), programFolder, 0, 0, 0);
    CELP_V64_PCM(nullptr, nullptr, nullptr, nullptr, nullptr, -1, 0);
  }
  ~Setup() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  recordings::CodecLibrary codec{ServiceCall, CELP_V64_PCM};
  std::mutex lock;
};

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return v;
}

std::string Recording(const std::string& kind, const uint8_t* data, size_t size) {
  std::string plain(reinterpret_cast<const char*>(data), size);
  const size_t head = kind == ".WAV" ? std::min<size_t>(58, plain.size()) : 0;
  std::string stream = plain.substr(head);
  halvorn::EncryptStream(stream, kind == ".V36", kKey);
  return plain.substr(0, head) + stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size == 0) return 0;
  const std::string kind = kKinds[data[0] % std::size(kKinds)];
  const std::string source = setup.folder + "in" + kind;
  const std::string target = setup.folder + "out.wav";
  halvorn::WriteFileBytes(source, Recording(kind, data + 1, size - 1));

  bool logged = false;
  recordings::ConvertCodecRecording(
      source, target, {&setup.codec, setup.lock, [&](const std::string&) { logged = true; }});

  std::ifstream in(target, std::ios::binary);
  const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (logged || wav.size() < 44 || Le32(wav, 40) != wav.size() - 44 ||
      Le32(wav, 4) != wav.size() - 8 || wav.compare(0, 4, "RIFF") != 0) {
    std::abort();
  }
  unlink(source.c_str());
  unlink(target.c_str());
  return 0;
}
