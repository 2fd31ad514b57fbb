/*
 * Loads the codec library once per process. LoadCodecLibrary, under its own lock, opens Halvorn.so
 * from the program folder and stores its two entry points in a static CodecLibrary. A failure
 * leaves them unset, so a later call retries. Codec returns that static whether or not loading
 * succeeded.
 */
#include "recordings/CodecLibrary.h"

#include <dlfcn.h>

#include "base/ProgramFolder.h"

namespace recordings {
namespace {

std::mutex& LoadLock() {
  static std::mutex lock;
  return lock;
}

CodecLibrary& Loaded() {
  static CodecLibrary library;
  return library;
}

}  // namespace

bool LoadCodecLibrary() {
  std::lock_guard<std::mutex> guard(LoadLock());
  CodecLibrary& library = Loaded();
  // Both pointers are set only together, so one set means the library is complete.
  if (library.ServiceCall && library.CELP_V64_PCM) return true;

  const std::string path = base::ProgramFolder() + "Halvorn.so";
  // RTLD_NOW resolves every symbol at load, so missing dependencies fail here rather than during a
  // conversion.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  auto serviceCall = reinterpret_cast<ServiceCallFn>(dlsym(handle, "ServiceCall"));
  auto decode = reinterpret_cast<CelpV64PcmFn>(dlsym(handle, "CELP_V64_PCM"));
  if (!serviceCall || !decode) {
    dlclose(handle);
    return false;
  }
  // The library stays loaded for the life of the process.
  library.ServiceCall = serviceCall;
  library.CELP_V64_PCM = decode;
  return true;
}

const CodecLibrary& Codec() {
  return Loaded();
}

std::mutex& ConversionLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace recordings
