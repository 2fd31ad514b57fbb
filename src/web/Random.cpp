#include "web/Random.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace web {

namespace {

void Fill(unsigned char* buffer, size_t bytes) {
  size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = getrandom(buffer + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("No random source available.");
    }
    filled += static_cast<size_t>(got);
  }
}

// Every answer takes a token or two: the kernel's bytes are fetched a few kilobytes at a time,
// per thread, and each byte is handed out once.
struct RandomStock {
  std::array<unsigned char, 4096> bytes;
  size_t used = bytes.size();

  void Take(unsigned char* out, size_t count) {
    while (count > 0) {
      if (used == bytes.size()) {
        Fill(bytes.data(), bytes.size());
        used = 0;
      }
      const size_t now = std::min(count, bytes.size() - used);
      std::copy_n(bytes.data() + used, now, out);
      std::fill_n(bytes.data() + used, now, 0);
      used += now;
      out += now;
      count -= now;
    }
  }
};

}  // namespace

std::string RandomToken(size_t bytes) {
  thread_local RandomStock stock;
  std::vector<unsigned char> buffer(bytes);
  stock.Take(buffer.data(), bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes * 2);
  for (unsigned char b : buffer) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace web
