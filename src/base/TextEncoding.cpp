#include "base/TextEncoding.h"

#include <array>
#include <cstdint>
#include <optional>

namespace base {
namespace {

// The code points of windows-1252's bytes 0x80 to 0x9F; 0 where the code page defines none.
constexpr std::array<uint16_t, 32> kHighHalf = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The windows-1252 byte of a code point from U+0100 up, or of the C1 range.
std::optional<char> Windows1252Special(uint32_t codePoint) {
  for (size_t i = 0; i < kHighHalf.size(); ++i) {
    if (kHighHalf[i] != 0 && kHighHalf[i] == codePoint) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// Decodes one UTF-8 sequence at `at`. A malformed one gives nothing and is passed over as far
// as it could still have begun a valid sequence (at least its first byte), so that each bad
// sequence counts once, as the Unicode standard recommends for substitution.
std::optional<uint32_t> DecodeUtf8(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int length;
  unsigned char low = 0x80, high = 0xBF;  // what the second byte may be; overlong forms,
                                          // surrogates and code points past U+10FFFF excluded
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  uint32_t codePoint = lead & (0x3F >> length);
  for (int i = 0; i < length; ++i, low = 0x80, high = 0xBF) {
    if (at >= text.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(text[at]);
    if (next < low || next > high) return std::nullopt;
    codePoint = (codePoint << 6) | (next & 0x3F);
    ++at;
  }
  return codePoint;
}

void AppendUtf8(uint32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool special = byte >= 0x80 && byte < 0xA0 && kHighHalf[byte - 0x80] != 0;
    AppendUtf8(special ? kHighHalf[byte - 0x80] : byte, out);
  }
  return out;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    if (!DecodeUtf8(bytes, at)) return false;
  }
  return true;
}

std::string_view WithoutByteOrderMark(std::string_view bytes) {
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  return bytes;
}

std::string FileTextAsUtf8(std::string_view bytes) {
  const std::string_view text = WithoutByteOrderMark(bytes);
  return IsUtf8(text) ? std::string(text) : Windows1252ToUtf8(text);
}

std::optional<uint32_t> NextCharacter(std::string_view text, size_t& at) {
  return DecodeUtf8(text, at);
}

void AppendCharacterOrReplacement(std::string_view text, size_t& at, std::string& out) {
  const size_t start = at;
  if (DecodeUtf8(text, at)) {
    out.append(text.substr(start, at - start));
  } else {
    out += "\xEF\xBF\xBD";  // U+FFFD
  }
}

size_t CharacterCount(std::string_view utf8) {
  size_t count = 0;
  for (size_t at = 0; at < utf8.size(); ++count) DecodeUtf8(utf8, at);
  return count;
}

std::string ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    const std::optional<uint32_t> codePoint = DecodeUtf8(utf8, at);
    if (!codePoint) {
      out += '?';
    } else if (*codePoint < 0x80 || (*codePoint >= 0xA0 && *codePoint <= 0xFF)) {
      out += static_cast<char>(*codePoint);
    } else {
      out += Windows1252Special(*codePoint).value_or('?');
    }
  }
  return out;
}

}  // namespace base
