/*
 * Writes text into HTML and JavaScript and converts colours between Color and "#RRGGBB". Both
 * escapers pass non-ASCII bytes through a shared UTF-8 check.
 */
#include "web/Html.h"

#include <cstdio>

#include "base/TextEncoding.h"

namespace web {

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    // Bytes at or above 0x80 go to AppendCharacterOrReplacement, which advances at itself, hence
    // the continue without ++at.
    if (static_cast<unsigned char>(c) >= 0x80) {
      base::AppendCharacterOrReplacement(text, at, out);
      continue;
    }
    ++at;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string JsString(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      base::AppendCharacterOrReplacement(text, at, out);
      continue;
    }
    ++at;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == '\'') {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string CssColor(Color color) {
  char buffer[8];
  // Masking to 24 bits keeps the result at # plus six hex digits, which fits the 8-byte buffer
  // with its terminator.
  std::snprintf(buffer, sizeof buffer, "#%06X", color & 0xFFFFFFu);
  return buffer;
}

std::optional<Color> ParseCssColor(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  Color value = 0;
  for (char c : text.substr(1)) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<Color>(digit);
  }
  return value;
}

}  // namespace web
