#pragma once
#include <chrono>

class TFeaturesDM;

// The flag IsDecrypting in section SYSTEM of the settings file: a best-effort guard between the
// plays of all sessions and processes that share the settings file around their conversions.
//
//   {
//     ConversionGuard turn(dm);  // waits for the play's turn, at most kMaxPolls poll intervals
//     turn.Take();               // writes "1"
//     ... convert ...
//   }                            // writes "0" when taken, on every path, errors included;
//                                // then the next play's turn
class ConversionGuard {
 public:
  static constexpr int kMaxPolls = 37;

  // Waits for the play's turn. The plays of this process go one at a time, in the order they
  // came, each as soon as the turn before it ends. Only another process (or one killed while it
  // held the flag) leaves the flag taken while no play of this process has the turn: then the
  // play at the front reads it again every poll interval. A play goes on after kMaxPolls poll
  // intervals in all, whatever holds the flag. The waiting holds no server thread where the web
  // layer can avoid it. Throws std::runtime_error once the waits have ended (EndWaits).
  explicit ConversionGuard(TFeaturesDM& dm);
  // Releases the flag when it was taken (a release that cannot be written is logged), then ends
  // the turn.
  ~ConversionGuard();
  ConversionGuard(const ConversionGuard&) = delete;
  ConversionGuard& operator=(const ConversionGuard&) = delete;

  // Takes the flag; throws when the settings file cannot be written.
  void Take();
  // How often the wait read the flag taken in the settings file.
  int Polls() const { return polls_; }

  // The plays of this process that wait for their turn.
  static int Waiting();
  // For the program's stop: every wait, and every later one, ends at once with an error that
  // the play shows.
  static void EndWaits();
  // One second; only tests shorten it.
  static void SetPollInterval(std::chrono::milliseconds interval);

 private:
  TFeaturesDM& dm_;
  const int polls_;
  bool taken_ = false;
};
