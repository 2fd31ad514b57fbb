#pragma once
#include <chrono>

class TFeaturesDM;

// The flag IsDecrypting in section SYSTEM of the settings file: a best-effort guard between the
// plays of all sessions and processes that share the settings file around their conversions.
//
//   ConversionGuard::WaitWhileTaken();  // a play waits for a taken flag, at most 37 polls
//   {
//     ConversionGuard taken(dm);        // writes "1"
//     ... convert ...
//   }                                   // writes "0", on every path, errors included
class ConversionGuard {
 public:
  static constexpr int kMaxPolls = 37;

  // Reads the flag; while it reads true, waits one poll interval and reads it again, at most
  // kMaxPolls times. The waiting holds no server thread where the web layer can avoid it. Returns
  // the number of waits.
  static int WaitWhileTaken();

  // Takes the flag; throws when the settings file cannot be written.
  explicit ConversionGuard(TFeaturesDM& dm);
  // Releases the flag; a release that cannot be written is logged.
  ~ConversionGuard();
  ConversionGuard(const ConversionGuard&) = delete;
  ConversionGuard& operator=(const ConversionGuard&) = delete;

  // One second; only tests shorten it.
  static void SetPollInterval(std::chrono::milliseconds interval);

 private:
  TFeaturesDM& dm_;
};
