#include "recordings/ArchiveExtraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ProgramFolder.h"
#include "base/WorkFiles.h"

namespace recordings {
namespace {

// Extractions run one after another, so that two plays of one call never race for its target.
std::mutex& ExtractionLock() {
  static std::mutex lock;
  return lock;
}

constexpr size_t kStoredFolderPrefix = 9;  // eight-character folder name and its separator

std::string ArchiveNameOf(const std::string& storedName) {
  return storedName.size() > kStoredFolderPrefix ? storedName.substr(kStoredFolderPrefix) : "";
}

std::string WithWavExtension(const std::string& name) {
  const size_t folderEnd = name.find_last_of("\\:/");
  const size_t dot = name.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && (folderEnd == std::string::npos || dot > folderEnd);
  return (hasExtension ? name.substr(0, dot) : name) + ".wav";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct ArchiveCloser {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

[[noreturn]] void ThrowArchiveError(archive* reader, const std::string& archivePath) {
  const char* reason = archive_error_string(reader);
  throw std::runtime_error("Cannot extract archive " + archivePath + ": " +
                           (reason ? reason : "unknown error"));
}

ArchiveReader OpenArchive(const std::string& archivePath, const std::string& password) {
  ArchiveReader reader(archive_read_new());
  if (!reader)
    throw std::runtime_error("Cannot extract archive " + archivePath + ": out of memory");
  archive_read_support_format_zip(reader.get());
  if (!password.empty()) archive_read_add_passphrase(reader.get(), password.c_str());
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
    ThrowArchiveError(reader.get(), archivePath);
  return reader;
}

std::string MemberName(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name ? name : "";
}

std::vector<std::string> PathParts(const std::string& name, const char* separators = "/") {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t slash = std::min(name.find_first_of(separators, start), name.size());
    const std::string part = name.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  return parts;
}

// Walks down from the work folder through the member's folders, creating them; each is opened
// without following links, so nothing can lead outside the work folder. Invalid when refused.
Descriptor OpenMemberFolder(int workFolder, const std::vector<std::string>& folders) {
  Descriptor current(dup(workFolder));
  for (const std::string& folder : folders) {
    if (!current.valid()) break;
    mkdirat(current.get(), folder.c_str(), 0777);
    current = Descriptor(
        openat(current.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return current;
}

// A stored name comes from the database: a ".." in it would read the archive from outside the
// store, or copy it and hand over a file outside the work folder.
bool LeavesItsFolder(const std::string& storedName) {
  const std::vector<std::string> parts = PathParts(storedName, "/\\");
  return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

bool IsSafeMember(archive_entry* entry, const std::vector<std::string>& parts) {
  if (MemberName(entry).starts_with('/') || parts.empty()) return false;
  if (archive_entry_hardlink(entry) || archive_entry_filetype(entry) == AE_IFLNK) return false;
  for (const std::string& part : parts)
    if (part == "..") return false;
  return true;
}

void CopyMemberData(archive* reader, int file, const std::string& archivePath) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int result = archive_read_data_block(reader, &block, &size, &offset);
    if (result == ARCHIVE_EOF) return;
    // A warning here is a failed checksum or authentication code: the member is damaged.
    if (result != ARCHIVE_OK) ThrowArchiveError(reader, archivePath);
    if (pwrite(file, block, size, offset) != static_cast<ssize_t>(size))
      throw std::runtime_error("Cannot write a member of archive " + archivePath + ": " +
                               std::strerror(errno));
  }
}

// False when the member was refused because it would land outside the work folder.
bool ExtractMember(archive* reader, archive_entry* entry, int workFolder,
                   const std::string& archivePath) {
  std::vector<std::string> parts = PathParts(MemberName(entry));
  if (!IsSafeMember(entry, parts)) return false;
  const bool isFolder = archive_entry_filetype(entry) == AE_IFDIR;
  const std::string fileName = isFolder ? "" : parts.back();
  if (!isFolder) parts.pop_back();
  const Descriptor folder = OpenMemberFolder(workFolder, parts);
  if (!folder.valid()) return false;
  if (isFolder) return true;

  const Descriptor file(openat(folder.get(), fileName.c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid()) return false;
  try {
    CopyMemberData(reader, file.get(), archivePath);
  } catch (...) {
    unlinkat(folder.get(), fileName.c_str(), 0);  // a damaged member is not left half written
    throw;
  }
  return true;
}

// Extracts every member into the work folder. Returns the names of the members refused because
// they would land outside it.
std::vector<std::string> ExtractAll(const std::string& archivePath, const std::string& workFolder,
                                    const std::string& password) {
  ArchiveReader reader = OpenArchive(archivePath, password);
  const Descriptor folder(open(workFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid())
    throw std::runtime_error("Cannot open work folder " + workFolder + ": " + std::strerror(errno));
  std::vector<std::string> refused;
  archive_entry* entry = nullptr;
  int result;
  while ((result = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
         result == ARCHIVE_WARN) {
    if (!ExtractMember(reader.get(), entry, folder.get(), archivePath))
      refused.push_back(MemberName(entry));
  }
  if (result != ARCHIVE_EOF) ThrowArchiveError(reader.get(), archivePath);
  return refused;
}

// A fresh folder of its own under `parent`, removed with everything in it when the extraction
// ends, whatever way it ends. When it cannot be made, Path() is `parent` itself and Error() says
// why, so the failure is logged like a failed copy.
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& parent) : path_(parent) {
    std::string pattern = base::WorkName(parent + "extract-") + "XXXXXX";
    if (mkdtemp(pattern.data())) {
      path_ = pattern + "/";
      created_ = true;
    } else {
      error_ = std::error_code(errno, std::generic_category());
    }
  }
  ~WorkFolder() {
    std::error_code error;
    if (created_) std::filesystem::remove_all(path_, error);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::error_code Error() const { return error_; }

 private:
  std::string path_;
  bool created_ = false;
  std::error_code error_;
};

// Never replaces an existing target.
void MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) return;
  if (link(from.c_str(), to.c_str()) == 0) unlink(from.c_str());
}

}  // namespace

void ExtractArchivedRecording(const std::string& storedName, const std::string& target,
                              const ArchiveStore& store, const LogLine& log) {
  const std::string archiveName = ArchiveNameOf(storedName);
  const WorkFolder work(base::ProgramFolder() + "Files/");
  const std::string workCopy = work.Path() + archiveName;
  log(store.storagePath + storedName);
  log(workCopy);
  log(archiveName);

  if (LeavesItsFolder(storedName))
    throw std::runtime_error("Cannot extract archive: " + storedName + " leads outside its folder");

  std::lock_guard<std::mutex> guard(ExtractionLock());
  std::error_code error = work.Error();
  if (!error)
    std::filesystem::copy_file(base::ToLocalPath(store.storagePath + storedName), workCopy, error);
  if (error) log(std::to_string(error.value()));

  if (archiveName.empty())
    throw std::runtime_error("Cannot extract archive: no archive name in " + storedName);
  // A recording that could not be copied leaves nothing to extract, and the target is not
  // written.
  if (error) return;
  for (const std::string& member : ExtractAll(workCopy, work.Path(), store.password))
    log("Refused archive member " + member + " of " + workCopy);
  // Only a file is the recording: a folder of its name (from members under it) is not.
  const std::string recording = work.Path() + WithWavExtension(archiveName);
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(recording)))
    MoveWithoutReplacing(recording, base::ToLocalPath(target));
}

}  // namespace recordings
