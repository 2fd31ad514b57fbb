#include "recordings/ContainerConversion.h"

#include <filesystem>
#include <mutex>

#include "base/ProgramFolder.h"
#include "recordings/FileWork.h"
#include "recordings/RunProgram.h"

namespace recordings {
namespace {

// The converter's work files have fixed names shared by every session, so a whole conversion
// runs under this process-wide lock. It is not the codec library's lock: a running converter
// must not hold up codec conversions.
std::mutex& ConverterLock() {
  static std::mutex lock;
  return lock;
}

// RunProgram's result for a program that a signal ended is above this.
constexpr int32_t kSignalEnd = 128;

std::string PlayerFolder() {
  return base::ProgramFolder() + "VR/Player/";
}

}  // namespace

void ConvertContainerFile(const std::string& source, const std::string& target,
                          const LogLine& log) {
  if (source.find(".KVX") == std::string::npos) return;
  std::lock_guard<std::mutex> guard(ConverterLock());

  const std::string workInput = PlayerFolder() + "temp.KVX";
  const std::string workOutput = PlayerFolder() + "temp.wav";
  std::error_code error;
  std::filesystem::remove(workOutput, error);
  // A stale input must never be converted in place of a recording that could not be copied.
  std::filesystem::remove(workInput, error);
  std::filesystem::copy_file(base::ToLocalPath(source), workInput, error);
  if (error) {
    log("Cannot copy " + source + " to " + workInput + ": " + error.message());
    return;
  }

  const int32_t exitCode =
      RunProgram(PlayerFolder() + "ConvertFile", PlayerFolder() + "Play.wav 1 1",
                 {.Quoted = true, .Wait = true});
  // A converter that crashed or was killed may have left its output half written.
  if (exitCode > kSignalEnd) return;
  if (std::filesystem::exists(workOutput, error))
    CopyFileReplacing(workOutput, base::ToLocalPath(target));
}

}  // namespace recordings
