// A recording stand-in of the codec library for tests: decryption changes nothing, a decode fills
// the second output buffer with 2s and the fourth with 4s, and every call is written to a log.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#define SPY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string& Log() {
  static std::string log;
  return log;
}

int32_t& DecodeResult() {
  static int32_t result = -1;  // -1: return the length
  return result;
}

void Fill(void* buffer, int16_t value, int32_t count) {
  if (buffer) std::fill_n(static_cast<int16_t*>(buffer), std::clamp(count, 0, 64000), value);
}

}  // namespace

SPY_EXPORT int32_t ServiceCall(const char* command, int32_t a, int32_t b, int32_t c, int32_t d,
                               void* pointer, int32_t e, int32_t f, int32_t g) {
  const std::string name = command ? command : "";
  Log() += name + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) +
           " " + std::to_string(d) + " " + std::to_string(e) + " " + std::to_string(f) + " " +
           std::to_string(g);
  if (name == "EncryptionKey" && pointer) Log() += " " + std::string(static_cast<char*>(pointer));
  Log() += "\n";
  return 0;
}

SPY_EXPORT int32_t CELP_V64_PCM(const void* input, void*, void* out2, void*, void* out4,
                                int32_t length, int32_t mode) {
  if (length < 0) {
    Log() += "Reset " + std::to_string(length) + "\n";
    return 0;
  }
  Log() += "Decode " + std::to_string(mode) + " " + std::to_string(length) + "\n";
  const int32_t count = DecodeResult() == -1 ? length : DecodeResult();
  if (input) {
    Fill(out2, 2, count);
    Fill(out4, 4, count);
  }
  return count;
}

SPY_EXPORT const char* SpyLog() {
  return Log().c_str();
}

SPY_EXPORT void SpyClear() {
  Log().clear();
}

SPY_EXPORT void SpySetDecodeResult(int32_t count) {
  DecodeResult() = count;
}
