#include "base/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {
namespace {

class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

void ReadAll(int fd, const std::string& path, std::string& bytes) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileReadError(path, errno);
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

FileReadError::FileReadError(const std::string& path, int error)
    : std::runtime_error("Cannot read " + path + ": " + std::strerror(error)) {}

FileSnapshot ReadFileSnapshot(const std::string& path) {
  const OpenFile file(path);
  if (file.Fd() < 0) {
    if (errno == ENOENT) return {};
    throw FileReadError(path, errno);
  }
  struct stat status {};
  if (fstat(file.Fd(), &status) != 0) throw FileReadError(path, errno);
  FileSnapshot snapshot{true, status.st_dev, status.st_ino, status.st_size, {}};
  snapshot.bytes.reserve(static_cast<size_t>(status.st_size));
  ReadAll(file.Fd(), path, snapshot.bytes);
  return snapshot;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  FileSnapshot snapshot = ReadFileSnapshot(path);
  if (!snapshot.exists) return std::nullopt;
  return std::move(snapshot.bytes);
}

}  // namespace base
