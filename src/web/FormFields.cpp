/*
 * Small readers of posted form text. Posted looks a field up without copying its value.
 * WholeNumber and SmallNumber accept only decimal digits within a length cap. TwoDigits pads a
 * number with zeros.
 */
#include "web/FormFields.h"

#include <cstdio>

namespace web {

const std::string* Posted(const FormValues& values, const std::string& name) {
  const auto found = values.find(name);
  return found == values.end() ? nullptr : &found->second;
}

std::optional<int> WholeNumber(const std::string& text) {
  // Nine characters at most means the largest accepted value is 999999999, which stays inside int
  // range for stoi.
  if (text.empty() || text.size() > 9) return std::nullopt;
  size_t start = text[0] == '-' ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  return std::stoi(text);
}

std::optional<int> SmallNumber(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string TwoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace web
