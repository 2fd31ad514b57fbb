/*
 * Holds the program folder, found once from /proc/self/exe or set explicitly, always with a
 * trailing '/'.
 */
#include "base/ProgramFolder.h"

#include <algorithm>
#include <filesystem>

namespace base {
namespace {

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string FolderOfRunningProgram() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // When the link cannot be read, the folder is "./", the working directory.
  return WithTrailingSlash(error ? "." : exe.parent_path().string());
}

std::string& Folder() {
  static std::string folder = FolderOfRunningProgram();
  return folder;
}

}  // namespace

const std::string& ProgramFolder() {
  return Folder();
}

void SetProgramFolder(const std::string& folder) {
  // A relative folder is made absolute against the working directory: "data" given from /srv
  // becomes "/srv/data/".
  Folder() = WithTrailingSlash(std::filesystem::absolute(folder).lexically_normal().string());
}

std::string ToLocalPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace base
