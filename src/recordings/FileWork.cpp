/*
 * Replaces files atomically through a uniquely named temporary, and clears leftover recording work
 * from Files/ using the helpers in base.
 */
#include "recordings/FileWork.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "base/ProgramFolder.h"
#include "base/WorkFiles.h"

namespace recordings {

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  // mkstemp replaces the six X's with a unique suffix and creates the file, so two copies to one
  // target never share a temporary.
  std::string temporary = base::TemporaryNameOf(to) + "XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) return false;
  close(descriptor);
  std::error_code error;
  std::filesystem::copy_file(from, temporary, std::filesystem::copy_options::overwrite_existing,
                             error);
  // The rename happens only after a complete copy; any failure removes the temporary.
  if (!error && std::rename(temporary.c_str(), to.c_str()) == 0) return true;
  std::filesystem::remove(temporary, error);
  return false;
}

void RemoveLeftoverRecordingWork() {
  // The digits after '.tmp-' or 'extract-' are captured, so 'a.wav.tmp-4321-x' and
  // 'extract-4321-y' both yield 4321.
  static const std::regex kForm(R"((?:.+\.tmp-|extract-)(\d+)-.*)");
  base::RemoveLeftoverWorkFiles(base::ProgramFolder() + "Files/", kForm);
}

}  // namespace recordings
