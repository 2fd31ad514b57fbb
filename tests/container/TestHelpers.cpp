/*
 * Implements the container test helpers: executable scripts, existence checks, unusable folders
 * and polling with a deadline.
 */
#include "TestHelpers.h"

#include <filesystem>
#include <thread>

#include "TestProgramFolder.h"

namespace containertest {

void WriteScript(const std::string& path, const std::string& body) {
  testsupport::WriteFile(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

bool Exists(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link still counts as existing; a failed
  // lookup gives false instead of throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

void MakeUnusable(const std::string& folder, Unusable how) {
  std::filesystem::remove_all(folder);
  if (how == Unusable::FileInItsPlace) testsupport::WriteFile(folder, "not a folder");
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace containertest
