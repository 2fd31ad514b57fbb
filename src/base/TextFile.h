#pragma once
#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace base {

// A file that exists but could not be read: too many open files, permissions, I/O. what() names
// the file and the cause, for the log; the user is told kAlert.
class FileReadError : public std::runtime_error {
 public:
  static constexpr const char* kAlert = "The settings could not be read. Please try again.";
  FileReadError(const std::string& path, int error);
};

// One reading of a file and of what identified it while it was open.
struct FileSnapshot {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::string bytes;

  bool operator==(const FileSnapshot&) const = default;
};

// A file held open, so that it can be read again after its name has passed to another file.
// Throws FileReadError for any failure but the file's absence.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // The whole file as it is now; no file when it did not exist when it was opened.
  FileSnapshot Read() const;

 private:
  std::string path_;
  int fd_;
};

// Throws FileReadError for any failure but the file's absence, which reads as no file.
FileSnapshot ReadFileSnapshot(const std::string& path);

// The file's bytes, nothing when it does not exist; throws FileReadError when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

}  // namespace base
