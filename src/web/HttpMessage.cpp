/*
 * Wraps a read-only descriptor of a regular file, records its size once at open, and reads from it
 * by offset.
 */
#include "web/HttpMessage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace web {

OpenFile::OpenFile(const std::string& path)
    : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  struct stat status {};
  // Directories and other non-regular files are refused. The message names only the last path
  // component.
  if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (descriptor_ >= 0) ::close(descriptor_);
    throw std::runtime_error("Cannot open file \"" +
                             std::filesystem::path(path).filename().string() + "\".");
  }
  size_ = static_cast<uint64_t>(status.st_size);
}

OpenFile::~OpenFile() {
  ::close(descriptor_);
}

size_t OpenFile::ReadAt(uint64_t offset, char* buffer, size_t size) const {
  ssize_t got;
  do {
    // pread leaves the descriptor's position alone, so readers sharing one OpenFile do not disturb
    // each other. An interrupted call is retried.
    got = ::pread(descriptor_, buffer, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw std::system_error(errno, std::generic_category(), "pread");
  return static_cast<size_t>(got);
}

}  // namespace web
