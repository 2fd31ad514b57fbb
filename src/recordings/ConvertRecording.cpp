/*
 * Converts a recording through the codec conversion, passing the codec library only when
 * CodecAvailable holds, the shared conversion lock, and WriteLog as the logger.
 */
#include "app/SessionData.h"
#include "base/ProgramFolder.h"
#include "recordings/CodecConversion.h"

void TFeaturesDM::ConvertRecording(const std::string& source, const std::string& target) {
  const recordings::ConversionServices services{
      CodecAvailable() ? &recordings::Codec() : nullptr, recordings::ConversionLock(),
      [this](const std::string& message) { WriteLog(message); }};
  recordings::ConvertCodecRecording(base::ToLocalPath(source), base::ToLocalPath(target), services);
}
