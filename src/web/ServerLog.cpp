#include "web/ServerLog.h"

#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>

#include "base/ProgramFolder.h"

namespace web {

void LogServerError(const std::string& message) {
  static std::mutex lock;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::lock_guard<std::mutex> guard(lock);
  std::cerr << message << std::endl;
  std::ofstream(base::ProgramFolder() + "BrimcadeQV.log", std::ios::app)
      << stamp << " " << message << "\n";
}

}  // namespace web
