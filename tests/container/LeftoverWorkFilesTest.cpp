#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestHelpers.h"
#include "TestProgramFolder.h"
#include "base/WorkFiles.h"
#include "recordings/FileWork.h"

namespace {

using containertest::Exists;

pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Leftovers of a process that no longer runs go at start; a live process's work, which another
// server on the same program folder may be doing, stays, and so does everything else.
TEST(LeftoverWorkFilesTest, RemovesOnlyWhatEndedProcessesLeft) {
  testsupport::TestProgramFolder folder{"leftovers"};
  const std::string ended = std::to_string(EndedProcess());
  const std::string live = std::to_string(getppid());
  const std::string files = folder.Path() + "Files/";
  const std::vector<std::string> gone = {
      folder.Path() + "Brimcade.ini.tmp-" + ended + "-a1B2c3",
      files + "Recording7.wav.tmp-" + ended + "-0",
      files + "Recording7.wav.tmp-" + ended + "-Xy12Zq",
      files + "extract-" + ended + "-Qw3rty/",
      // This process's id at its start can only have been a former process's.
      files + "Recording8.wav.tmp-" + std::to_string(getpid()) + "-3",
  };
  const std::vector<std::string> kept = {
      folder.Path() + "Brimcade.ini.tmp-" + live + "-a1B2c3",
      folder.Path() + "notes.tmp-" + ended + "-1",
      files + "Recording7.wav.tmp-" + live + "-0",
      files + "extract-" + live + "-Qw3rty/",
      files + "Recording7.wav",
      files + "extract-Qw3rty/",
      files + "Recording9.wav.tmp-x" + ended + "-1",
  };
  for (const auto* names : {&gone, &kept}) {
    for (const std::string& name : *names) {
      if (name.back() == '/') {
        std::filesystem::create_directories(name);
        testsupport::WriteFile(name + "part.wav", "partial");
      } else {
        testsupport::WriteFile(name, "work");
      }
    }
  }

  base::RemoveLeftoverSettingsFiles();
  recordings::RemoveLeftoverRecordingWork();

  for (const std::string& name : gone) EXPECT_FALSE(Exists(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(Exists(name)) << name;
  EXPECT_TRUE(Exists(folder.SettingsFile()));
}

}  // namespace
