// Another process's play: takes the conversion flag of a program folder, holds it for a while and
// releases it.
//   flag_holder FOLDER MILLISECONDS
// prints "taken" once it holds the flag, then, when it lets go, the steady clock's reading in
// nanoseconds (the same clock in every process) just before the flag is written "0".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/ConversionGuard.h"
#include "app/SessionData.h"
#include "base/ProgramFolder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: flag_holder FOLDER MILLISECONDS\n");
    return 2;
  }
  base::SetProgramFolder(argv[1]);
  TFeaturesDM dm;
  ConversionGuard turn(dm);
  turn.Take();
  std::printf("taken\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  std::printf("%lld\n",
              static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::fflush(stdout);
  return 0;
}
