#pragma once
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

// A folder of the target's own, on a memory file system when there is one, since the targets
// write files on every input; removed with what it holds at exit.
struct ScratchFolder {
  ScratchFolder() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern + "/";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string path;  // ends with '/'
};

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Stops the run with the reason, which libFuzzer reports with the input.
[[noreturn]] inline void Fail(const std::string& reason) {
  fprintf(stderr, "fuzz check failed: %s\n", reason.c_str());
  std::abort();
}

}  // namespace fuzz
