// Feeds a stored archived recording to the extraction: when the input's first byte is even, the
// rest as the archive's bytes; when it is odd, an encrypted archive written of the members that
// the rest lists, one a line: "NAME=CONTENT" a file, "NAME>TO" a symbolic link. (The archive
// library is not instrumented, so raw bytes rarely reach a member of a name that matters.)
// Whatever the archive holds, nothing is written outside the private work folder, which is gone
// afterwards, and the recording handed over is a regular file.
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "TestArchives.h"
#include "base/ProgramFolder.h"
#include "recordings/ArchiveExtraction.h"

namespace fs = std::filesystem;

namespace {

const char* const kStoredName = "20240101\\123.vxq";
const char* const kPassword = "demo-archive-pass";

std::vector<testsupport::Member> Members(std::string_view list) {
  std::vector<testsupport::Member> members;
  while (!list.empty()) {
    const std::string_view line = list.substr(0, list.find('\n'));
    list.remove_prefix(std::min(list.size(), line.size() + 1));
    const size_t split = line.find_first_of("=>");
    const std::string name = std::string(line.substr(0, split)).c_str();  // as the zip holds it
    const std::string rest(split == std::string_view::npos ? "" : line.substr(split + 1));
    const bool link = split != std::string_view::npos && line[split] == '>' && !rest.empty();
    // A nameless member makes the writer fail, and leak as it does.
    if (name.empty()) continue;
    members.push_back(link ? testsupport::Link(name, rest) : testsupport::File(name, rest));
  }
  return members;
}

void StoreArchive(const std::string& path, const uint8_t* data, size_t size) {
  if (size == 0 || data[0] % 2 == 0)
    return fuzz::WriteBytes(path, size ? data + 1 : data, size ? size - 1 : 0);
  const std::string_view list(reinterpret_cast<const char*>(data + 1), size - 1);
  testsupport::WriteZipWithLibarchive(path, Members(list), kPassword);
}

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
  StoreArchive(installation.Archive(), data, size);
  try {
    recordings::ExtractArchivedRecording(kStoredName, installation.Target(),
                                         {installation.root.path + "store/", kPassword},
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
