/*
 * C entry points of a library that keeps one process-wide state: a keystream built from a
 * four-word key, the program folder and the decoders. ServiceCall's EncryptionKey command sets the
 * keystream, which DecryptBuffer then applies in place to the caller's buffer, so the key must
 * come first. CELP_V64_PCM decodes into the second or the fourth output pointer, depending on the
 * mode.
 */
#include "Halvorn.h"

#include <cstring>
#include <string>

#include "HalvornCodecs.h"

namespace {

struct LibraryState {
  halvorn::Keystream keystream;
  std::string programFolder;
  halvorn::Decoders decoders;
};

LibraryState& State() {
  // A function-local static, built on the first call and shared by every later call.
  static LibraryState state;
  return state;
}

bool IsOutputInFourth(int32_t mode) {
  return mode == halvorn::kModeG729Records || mode == halvorn::kModeAdpcm2Low ||
         mode == halvorn::kModeAdpcm2Framed;
}

}  // namespace

extern "C" int32_t ServiceCall(const char* command, int32_t a, int32_t b, int32_t c, int32_t d,
                               void* pointer, int32_t, int32_t, int32_t) {
  // A null command or pointer, like an unknown command, returns -1.
  if (!command || !pointer) return -1;
  LibraryState& state = State();
  if (std::strcmp(command, "EncryptionKey") == 0) {
    halvorn::Key key;
    key.word = {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c),
                static_cast<uint32_t>(d)};
    state.keystream = halvorn::Keystream(key);
    state.programFolder = static_cast<const char*>(pointer);
    return 0;
  }
  if (std::strcmp(command, "DecryptBuffer") == 0) {
    state.keystream.Apply(static_cast<uint8_t*>(pointer), a == 1);
    return 0;
  }
  return -1;
}

extern "C" int32_t CELP_V64_PCM(const void* input, void*, void* out2, void*, void* out4,
                                int32_t length, int32_t mode) {
  LibraryState& state = State();
  // A negative length resets the decoders, passing the length along, and decodes nothing.
  if (length < 0) {
    state.decoders.Reset(length);
    return 0;
  }
  void* out = IsOutputInFourth(mode) ? out4 : out2;
  // Returns 0 without decoding when the input or the output chosen by mode is null.
  if (!input || !out) return 0;
  return state.decoders.Decode(static_cast<const uint8_t*>(input), length, mode,
                               static_cast<int16_t*>(out));
}
