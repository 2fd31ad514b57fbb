#include "app/ConversionGuard.h"

#include <atomic>
#include <thread>

#include "app/SessionData.h"
#include "base/Settings.h"
#include "web/BlockingScope.h"

namespace {

std::atomic<std::chrono::milliseconds::rep> pollInterval{1000};

}  // namespace

int ConversionGuard::WaitWhileTaken() {
  [[maybe_unused]] const web::BlockingScope waiting;
  int polls = 0;
  while (polls < kMaxPolls && base::ReadIsDecrypting()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pollInterval.load()));
    ++polls;
  }
  return polls;
}

ConversionGuard::ConversionGuard(TFeaturesDM& dm) : dm_(dm) {
  base::WriteIsDecrypting(true);
}

ConversionGuard::~ConversionGuard() {
  try {
    base::WriteIsDecrypting(false);
  } catch (const std::exception& error) {
    dm_.WriteLog(error.what());
  }
}

void ConversionGuard::SetPollInterval(std::chrono::milliseconds interval) {
  pollInterval = interval.count();
}
