#pragma once
#include <functional>
#include <string>

namespace recordings {

// Where a conversion writes its log lines: one call per line. The caller decides whether the line
// reaches the daily log.
using LogLine = std::function<void(const std::string&)>;

}  // namespace recordings
