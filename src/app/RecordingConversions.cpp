// The data module's recording conversions: each hands the session's settings and its log to the
// conversion of the recordings folder.
#include "app/SessionData.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"
#include "recordings/ArchiveExtraction.h"
#include "recordings/CodecConversion.h"
#include "recordings/ContainerConversion.h"

recordings::LogLine TFeaturesDM::Logger() {
  return [this](const std::string& message) { WriteLog(message); };
}

void TFeaturesDM::ConvertRecording(const std::string& source, const std::string& target) {
  const recordings::ConversionServices services{CodecAvailable() ? &recordings::Codec() : nullptr,
                                                recordings::ConversionLock(), Logger()};
  recordings::ConvertCodecRecording(base::ToLocalPath(source), base::ToLocalPath(target), services);
}

void TFeaturesDM::ConvertContainerFile(const std::string& source, const std::string& target) {
  recordings::ConvertContainerFile(source, target, Logger());
}

int32_t TFeaturesDM::RunProgram(const std::string& program,
                                const std::optional<std::string>& parameters,
                                const recordings::RunOptions& options) {
  return recordings::RunProgram(program, parameters, options);
}

// The password is read at every extraction, so a changed setting counts at once.
void TFeaturesDM::ExtractArchivedRecording(const std::string& storedName,
                                           const std::string& target) {
  const recordings::ArchiveStore store{
      StoragePath, base::ReadSettings().ReadString("SYSTEM", "ArchivePassword", "")};
  recordings::ExtractArchivedRecording(storedName, target, store, Logger());
}
