/*
 * Chooses and runs the conversion for a play. ConversionKindOf picks the kind from the stored
 * path, ConvertsAtPlay decides from the play rules and whether the cache file exists, and
 * PrepareRecording runs that conversion under the conversion guard before checking the resulting
 * WAV for samples.
 */
#include "app/RecordingPlayback.h"

#include <filesystem>
#include <optional>

#include "app/ConversionGuard.h"
#include "app/SessionData.h"
#include "recordings/WavFile.h"

namespace {

void Convert(TFeaturesDM& dm, ConversionKind kind, const std::string& storedName,
             const std::string& cacheFile) {
  const std::string source = dm.StoragePath + storedName;
  switch (kind) {
    case ConversionKind::Container:
      dm.ConvertContainerFile(source, cacheFile);
      break;
    case ConversionKind::Archive:
      dm.ExtractArchivedRecording(storedName, cacheFile);
      break;
    case ConversionKind::Codec:
      dm.ConvertRecording(source, cacheFile);
      break;
  }
}

bool Exists(const std::string& path) {
  std::error_code error;
  // The error_code overload never throws: a path that cannot be inspected counts as missing, so it
  // is converted again.
  return std::filesystem::exists(path, error);
}

}  // namespace

ConversionKind ConversionKindOf(const std::string& sourcePath) {
  if (sourcePath.find(".KVX") != std::string::npos) return ConversionKind::Container;
  if (sourcePath.find(".vxq") != std::string::npos) return ConversionKind::Archive;
  return ConversionKind::Codec;
}

bool ConvertsAtPlay(ConversionKind kind, PlayRules rules, bool cacheFileExists) {
  if (rules == PlayRules::CallFinder && kind != ConversionKind::Codec) return true;
  return !cacheFileExists;
}

bool PrepareRecording(TFeaturesDM& dm, const std::string& storedName, const std::string& cacheFile,
                      PlayRules rules) {
  const ConversionKind kind = ConversionKindOf(dm.StoragePath + storedName);
  {
    // The guard object ends with this block, so it is gone before the samples check, and also when
    // a conversion throws.
    std::optional<ConversionGuard> turn;
    if (rules != PlayRules::LoginPageLink) turn.emplace(dm);
    if (rules == PlayRules::CallFinder) turn->Take();
    if (ConvertsAtPlay(kind, rules, Exists(cacheFile))) {
      if (rules == PlayRules::LoginPageGrid) turn->Take();
      Convert(dm, kind, storedName, cacheFile);
    }
  }
  if (recordings::WavHasSamples(cacheFile)) return true;
  std::error_code error;
  // A failed removal sets `error` instead of throwing, so the result is false either way.
  std::filesystem::remove(cacheFile, error);
  return false;
}
