// A stand-in of the codec library that decodes every block to a steady level. While the file
// named by the environment variable BADINPUT_STALL exists, the second block of a conversion
// never returns: the file's name with ".reached" added is created and the thread waits for
// good, so that a test can kill the process in the middle of a conversion.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#define STALLING_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int decodes = 0;

void Fill(void* buffer, int32_t count) {
  if (buffer) std::fill_n(static_cast<int16_t*>(buffer), std::clamp(count, 0, 64000), 1000);
}

void StallWhenAsked() {
  const char* stall = std::getenv("BADINPUT_STALL");
  if (!stall || ++decodes != 2 || access(stall, F_OK) != 0) return;
  close(open((std::string(stall) + ".reached").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  for (;;) pause();
}

}  // namespace

STALLING_EXPORT int32_t ServiceCall(const char*, int32_t, int32_t, int32_t, int32_t, void*, int32_t,
                                    int32_t, int32_t) {
  return 0;
}

STALLING_EXPORT int32_t CELP_V64_PCM(const void* input, void*, void* out2, void*, void* out4,
                                     int32_t length, int32_t) {
  if (length < 0 || !input) {  // the resets that start a conversion
    decodes = 0;
    return 0;
  }
  StallWhenAsked();
  Fill(out2, length);
  Fill(out4, length);
  return length;
}
