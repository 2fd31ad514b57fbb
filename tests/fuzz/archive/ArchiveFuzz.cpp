// Feeds any bytes as a stored archived recording to the extraction, with members that the
// fuzzer names and kinds it chooses. Whatever the archive holds, nothing is written outside the
// private work folder, which is gone afterwards, and the recording handed over is a regular file.
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "base/ProgramFolder.h"
#include "recordings/ArchiveExtraction.h"

namespace fs = std::filesystem;

namespace {

const char* const kStoredName = "20240101\\123.vxq";

// Beside the program folder lie the store, the target's folder and a folder that must stay
// empty, so that a write anywhere around shows.
struct Installation {
  Installation() {
    for (const char* folder : {"home/Files", "store/20240101", "out", "outside"}) {
      fs::create_directories(root.path + folder);
    }
    base::SetProgramFolder(root.path + "home");
  }
  std::set<fs::path> Contents() const {
    std::set<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root.path))
      paths.insert(entry.path());
    return paths;
  }
  std::string Archive() const { return root.path + "store/20240101/123.vxq"; }
  std::string Target() const { return root.path + "out/Recording.wav"; }

  fuzz::ScratchFolder root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Installation installation;
  static const std::set<fs::path> before = [] {
    fuzz::WriteBytes(installation.Archive(), nullptr, 0);
    return installation.Contents();
  }();
  fuzz::WriteBytes(installation.Archive(), data, size);
  try {
    recordings::ExtractArchivedRecording(kStoredName, installation.Target(),
                                         {installation.root.path + "store/", "demo-archive-pass"},
                                         [](const std::string&) {});
  } catch (const std::runtime_error&) {
  }

  const fs::path target = installation.Target();
  if (fs::exists(fs::symlink_status(target)) && !fs::is_regular_file(fs::symlink_status(target))) {
    fuzz::Fail("the recording handed over is no regular file");
  }
  std::error_code ignored;
  fs::remove_all(target, ignored);
  if (installation.Contents() != before) fuzz::Fail("something was left outside the work folder");
  return 0;
}
