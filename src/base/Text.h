#pragma once
#include <string>

namespace base {

// The text without the blanks and control characters at either end.
std::string Trimmed(const std::string& text);

}  // namespace base
