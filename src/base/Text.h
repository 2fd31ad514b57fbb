#pragma once
#include <string>

namespace base {

// The text without the blanks and control characters at either end.
std::string Trimmed(const std::string& text);

// The text with its ASCII capitals made small; other bytes, UTF-8 ones included, stay.
std::string AsciiLowered(std::string text);

}  // namespace base
