#include "app/ProgramFolder.h"
#include "app/dataunit.h"
#include "recordings/CodecConversion.h"

void TFeaturesDM::ConvertRecording(const std::string& source, const std::string& target) {
  const recordings::ConversionServices services{
      CodecAvailable() ? &recordings::Codec() : nullptr, recordings::ConversionLock(),
      [this](const std::string& message) { WriteLog(message); }};
  recordings::ConvertCodecRecording(app::ToLocalPath(source), app::ToLocalPath(target), services);
}
