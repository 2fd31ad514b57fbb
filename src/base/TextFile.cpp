/*
 * Reads whole files through a descriptor held open from construction, and records the device,
 * inode and size with the bytes so that callers can compare two readings. A missing file gives a
 * snapshot whose exists is false; any other failure to open, stat, seek or read throws
 * FileReadError.
 */
#include "base/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {
namespace {

void ReadAll(int fd, const std::string& path, std::string& bytes) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return;
    // A read cut short by a signal is retried, not taken as failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileReadError(path, errno);
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

FileReadError::FileReadError(const std::string& path, int error)
    : std::runtime_error("Cannot read " + path + ": " + std::strerror(error)) {}

HeldFile::HeldFile(const std::string& path)
    : path_(path), fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0 && errno != ENOENT) throw FileReadError(path, errno);
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) close(fd_);
}

FileSnapshot HeldFile::Read() const {
  if (fd_ < 0) return {};
  struct stat status {};
  // Rewinding lets each Read start over from the first byte.
  if (fstat(fd_, &status) != 0 || lseek(fd_, 0, SEEK_SET) != 0) throw FileReadError(path_, errno);
  FileSnapshot snapshot{true, status.st_dev, status.st_ino, status.st_size, {}};
  snapshot.bytes.reserve(static_cast<size_t>(status.st_size));
  ReadAll(fd_, path_, snapshot.bytes);
  return snapshot;
}

FileSnapshot ReadFileSnapshot(const std::string& path) {
  return HeldFile(path).Read();
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  FileSnapshot snapshot = ReadFileSnapshot(path);
  if (!snapshot.exists) return std::nullopt;
  return std::move(snapshot.bytes);
}

}  // namespace base
