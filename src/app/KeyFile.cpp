#include "app/KeyFile.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// A process that made the file writes its few bytes at once; a file still short after this long
// was left so by a process that died.
constexpr auto kWriterTime = std::chrono::seconds(5);
constexpr auto kReadAgainAfter = std::chrono::milliseconds(10);

std::runtime_error Failure(const std::string& path, const std::string& what, int error) {
  return std::runtime_error("The key file " + path + " " + what +
                            (error ? std::string(": ") + std::strerror(error) : std::string()));
}

class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

bool WriteAll(int descriptor, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return ::fsync(descriptor) == 0;
}

// Fills the file that this process has just made; a file that could not be filled goes again, so
// that the next start makes a new one.
std::string FillNewFile(int made, const std::string& path, size_t size) {
  Descriptor file(made);
  std::string key(size, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(size)) != 1) {
    ::unlink(path.c_str());
    throw Failure(path, "could not be filled: no random bytes to be had", 0);
  }
  if (!WriteAll(file.get(), key)) {
    const int error = errno;
    ::unlink(path.c_str());
    throw Failure(path, "could not be written", error);
  }
  return key;
}

// The bytes of the file, at most `size` + 1 of them.
std::string ReadUpTo(const std::string& path, size_t size) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw Failure(path, "cannot be read", errno);
  std::string bytes(size + 1, '\0');
  size_t read = 0;
  while (read < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + read, bytes.size() - read);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(path, "cannot be read", errno);
    if (n == 0) break;
    read += static_cast<size_t>(n);
  }
  bytes.resize(read);
  return bytes;
}

std::string ReadWhole(const std::string& path, size_t size) {
  const auto giveUp = std::chrono::steady_clock::now() + kWriterTime;
  for (;;) {
    std::string key = ReadUpTo(path, size);
    if (key.size() == size) return key;
    if (key.size() > size) {
      throw Failure(path, "holds no key of " + std::to_string(size) + " bytes", 0);
    }
    if (std::chrono::steady_clock::now() >= giveUp) {
      throw Failure(path, "is incomplete (remove it to have a new one made)", 0);
    }
    std::this_thread::sleep_for(kReadAgainAfter);
  }
}

}  // namespace

std::string ReadOrCreateKeyFile(const std::string& path, size_t size) {
  const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (made >= 0) return FillNewFile(made, path, size);
  if (errno != EEXIST) throw Failure(path, "cannot be made", errno);
  return ReadWhole(path, size);
}
