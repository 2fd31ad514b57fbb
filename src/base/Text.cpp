/*
 * Byte-wise text helpers: trimming blanks and control bytes at both ends, and lowering ASCII
 * capitals only.
 */
#include "base/Text.h"

namespace base {

std::string Trimmed(const std::string& text) {
  // Bytes 0x80 and up are never blank, so UTF-8 characters at either end survive.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string AsciiLowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

}  // namespace base
