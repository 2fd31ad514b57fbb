/*
 * Tests RunProgram and SplitCommandLine by running small shell scripts written into a per-test
 * program folder. Each script reports what it saw, such as its arguments, its descriptors, its
 * process group or its own pid, into an "out" file that the test reads back. The tests cover exit
 * codes, programs that cannot start, signal ends, lookup in the program folder, and what happens
 * to the program when the server dies or does not wait for it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "TestHelpers.h"
#include "TestProgramFolder.h"
#include "recordings/RunProgram.h"

namespace {

using containertest::Exists;
using containertest::WaitUntil;
using containertest::WriteScript;
using recordings::RunOptions;
using recordings::RunProgram;
using testsupport::ReadFile;

// Each test gets its own "runprogram" folder; Script makes an executable script there and returns
// its path, and Out is the file those scripts write their findings to.
class RunProgramTest : public testing::Test {
 protected:
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = folder.Path() + name;
    WriteScript(path, body);
    return path;
  }
  std::string Out() const { return folder.Path() + "out"; }

  testsupport::TestProgramFolder folder{"runprogram"};
};

// Blanks and tabs split arguments only outside quotes; quotes are removed even inside a word
// ("a\"b c\"d" gives "ab cd"), a bare "" gives an empty argument, and blank-only text gives none.
TEST(SplitCommandLine, SplitsAtBlanksOutsideQuotes) {
  const struct {
    const char* text;
    std::vector<std::string> arguments;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\t c", {"a", "b", "c"}},
      {"/x y/Play.wav 1 1", {"/x", "y/Play.wav", "1", "1"}},
      {"\"/x y/Play.wav\" 1", {"/x y/Play.wav", "1"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" z", {"", "z"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(recordings::SplitCommandLine(c.text), c.arguments) << "text: " << c.text;
}

TEST_F(RunProgramTest, WaitsAndReturnsTheExitCodeWithTheArgumentVector) {
  // Bracketing $0 and each argument makes argument boundaries visible in the output; the exit code
  // 3 checks that the code is passed through.
  const std::string program =
      Script("tool", "for a in \"$0\" \"$@\"; do echo \"[$a]\"; done > '" + Out() + "'; exit 3");
  // Both modes give the same vector here, and "$HOME;x" arrives literally, so no shell expands it
  // or splits it at ';'.
  for (const bool quoted : {true, false}) {
    // Removes the previous pass's output so that each pass reads only its own.
    std::remove(Out().c_str());
    EXPECT_EQ(RunProgram(program, "one \"two three\" $HOME;x", {.Quoted = quoted, .Wait = true}),
              3);
    EXPECT_EQ(ReadFile(Out()), "[" + program + "]\n[one]\n[two three]\n[$HOME;x]\n");
  }
}

TEST_F(RunProgramTest, ProgramThatCannotStartGivesMinusOne) {
  testsupport::WriteFile(folder.Path() + "not-executable", "#!/bin/sh\nexit 0\n");
  // A missing path, a file without execute permission, a folder and an empty path all give -1,
  // both when waiting and when not waiting, so a failed start is reported even without waiting.
  for (const std::string& program : {folder.Path() + "missing", folder.Path() + "not-executable",
                                     folder.Path(), std::string()}) {
    EXPECT_EQ(RunProgram(program, std::nullopt, {.Wait = true}), -1) << program;
    EXPECT_EQ(RunProgram(program, "a", {.Quoted = true}), -1) << program;
  }
}

// An argument vector has no command-line limit of its own: long program paths and parameters
// run, with or without quoting.
TEST_F(RunProgramTest, LongProgramPathsAndParametersRun) {
  // Two 200-character components, each under the usual 255-byte name limit, make a program path of
  // over 400 characters.
  const std::string deepFolder =
      folder.Path() + std::string(200, 'd') + "/" + std::string(200, 'e');
  std::filesystem::create_directories(deepFolder);
  // The script reports its argument count and the length of its first argument, e.g. "1:5000" for
  // one 5000-character parameter.
  const std::string shortProgram = Script("tool", "echo \"$#:${#1}\" > '" + Out() + "'");
  const std::string longProgram = deepFolder + "/tool";
  WriteScript(longProgram, "echo \"$#:${#1}\" > '" + Out() + "'");
  const std::string longParameter(5000, 'p');
  const struct {
    std::string program;
    std::string parameters;
    bool quoted;
    std::string seen;  // argument count and length of the first argument
  } cases[] = {
      {shortProgram, longParameter, false, "1:5000\n"},
      {shortProgram, longParameter, true, "1:5000\n"},
      {longProgram, "a b", false, "2:1\n"},
      {longProgram, longParameter + " x", true, "2:5000\n"},
  };
  for (const auto& c : cases) {
    std::remove(Out().c_str());
    EXPECT_EQ(RunProgram(c.program, c.parameters, {.Quoted = c.quoted, .Wait = true}), 0)
        << c.program.size() << " " << c.parameters.size();
    EXPECT_EQ(ReadFile(Out()), c.seen) << c.program.size() << " " << c.parameters.size();
  }
}

TEST_F(RunProgramTest, SignalEndIsNoSuccess) {
  // A script that kills itself with SIGTERM (15) reports 128 + 15, the way shells report a signal
  // end, not as a plain exit code.
  EXPECT_EQ(RunProgram(Script("tool", "kill -TERM $$"), std::nullopt, {.Wait = true}), 128 + 15);
}

// Only the last path component is used and looked up in the program folder: "/elsewhere/bin/tool"
// and "tool" both run the local script (exit 4), while "tool.exe", which is not there, gives -1.
TEST_F(RunProgramTest, SearchProgramFolderTakesOnlyTheNameFromTheProgramFolder) {
  Script("tool", "exit 4");
  EXPECT_EQ(
      RunProgram("/elsewhere/bin/tool", std::nullopt, {.SearchProgramFolder = true, .Wait = true}),
      4);
  EXPECT_EQ(RunProgram("tool", std::nullopt, {.SearchProgramFolder = true, .Wait = true}), 4);
  EXPECT_EQ(RunProgram("tool.exe", std::nullopt, {.SearchProgramFolder = true, .Wait = true}), -1);
}

// The program stays in the server's process group: a group of its own would outlive the server.
TEST_F(RunProgramTest, ChildGetsNoExtraDescriptorsAndTheServersProcessGroup) {
  const int inheritable = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(inheritable, 0);
  // Descriptor 50 is a copy without close-on-exec, so it would reach the script unless RunProgram
  // closes it.
  ASSERT_EQ(dup2(inheritable, 50), 50);
  // The script prints whether its fd 50 is open, its pid, and field 5 of /proc/$$/stat, which is
  // its process group id.
  const std::string program =
      Script("tool",
             "{ [ -e /proc/$$/fd/50 ] && echo open || echo closed; echo $$; "
             "cut -d' ' -f5 /proc/$$/stat; } > '" +
                 Out() + "'");
  ASSERT_EQ(RunProgram(program, std::nullopt, {.Wait = true}), 0);
  std::ifstream out(Out());
  std::string descriptor, pid, group;
  out >> descriptor >> pid >> group;
  EXPECT_EQ(descriptor, "closed");
  EXPECT_EQ(group, std::to_string(getpgrp()));
  // Closes both copies so that later tests do not inherit them.
  close(50);
  close(inheritable);
}

// The command name in parentheses may itself hold blanks or ')', so the state letter is taken two
// characters after the last ')'. A missing /proc entry gives an empty line and so "".
std::string ProcessState(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t end = line.rfind(')');
  return end == std::string::npos ? "" : line.substr(end + 2, 1);
}

// Counts a process as ended when /proc no longer has it (reaped) or when its state is Z (ended but
// not yet reaped).
bool Ended(const std::string& pid) {
  const std::string state = ProcessState(pid);
  return state.empty() || state == "Z";
}

// A server killed while the program runs takes it along, whether the server waited for it or
// not, and whichever thread started it.
TEST_F(RunProgramTest, ProgramEndsWhenTheServerIsKilled) {
  for (const bool wait : {true, false}) {
    std::remove(Out().c_str());
    std::remove((Out() + ".started").c_str());
    const std::string program = Script("tool", "echo $$ > '" + Out() + "'; exec sleep 60");
    // The forked child plays the server and starts the program from a second thread.
    const pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      std::thread starter([&] { RunProgram(program, std::nullopt, {.Wait = wait}); });
      if (!wait) starter.join();  // the starting thread has ended; the program must not have
      // The marker tells the test that RunProgram has been called, and when not waiting that the
      // starting thread has also ended.
      testsupport::WriteFile(Out() + ".started", "");
      pause();
      _exit(0);
    }
    ASSERT_TRUE(WaitUntil([&] {
      return ReadFile(Out()).find('\n') != std::string::npos && Exists(Out() + ".started");
    }));
    // Going through stoi drops the trailing newline from the pid.
    const std::string pid = std::to_string(std::stoi(ReadFile(Out())));
    EXPECT_FALSE(Ended(pid));
    // SIGKILL lets the server run no cleanup of its own, so the program's end cannot come from the
    // server's exit code.
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    EXPECT_TRUE(WaitUntil([&] { return Ended(pid); }))
        << "wait " << wait << " state " << ProcessState(pid);
    // Kills the leftover "sleep 60" if the expectation failed, so it does not outlive the test.
    if (!Ended(pid)) kill(std::stoi(pid), SIGKILL);
  }
}

TEST_F(RunProgramTest, WithoutWaitReturnsAtOnceAndLeavesNoZombie) {
  const std::string go = folder.Path() + "go";
  const std::string program = Script("tool", "echo $$ > '" + Out() + ".pid'; while [ ! -e '" + go +
                                                 "' ]; do sleep 0.02; done; "
                                                 "echo done > '" +
                                                 Out() + "'; exit 9");
  // The program only ends once the test creates "go", so a runner that waited would hang here.
  EXPECT_EQ(RunProgram(program, std::nullopt, {.MinimiseOwner = true}), 0);
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(Out() + ".pid").empty(); }));
  const std::string pid = std::to_string(std::stoi(ReadFile(Out() + ".pid")));
  // Out is still missing while the script waits for "go", which shows that RunProgram returned
  // before the program ended.
  EXPECT_FALSE(Exists(Out()));
  testsupport::WriteFile(go, "");
  ASSERT_TRUE(WaitUntil([&] { return Exists(Out()); }));
  // An empty state means no /proc entry at all: the ended program was reaped, not left as a
  // zombie.
  EXPECT_TRUE(WaitUntil([&] { return ProcessState(pid).empty(); }))
      << "state " << ProcessState(pid);
}

}  // namespace
