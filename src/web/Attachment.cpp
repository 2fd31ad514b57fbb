#include "web/Attachment.h"

#include <cstdio>
#include <string_view>

namespace web {
namespace {

// The characters that may stand unencoded in an extended header parameter.
bool IsAttributeChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::string AttachmentDisposition(const std::string& downloadName) {
  std::string fallback;
  std::string encoded;
  for (const char c : downloadName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    // One stand-in for each character outside plain ASCII, at its first byte.
    if (byte < 0x80 || byte >= 0xC0) {
      fallback += byte >= 0x80 || c == '"' || c == '\\' || c == '%' ? '_' : c;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", byte);
    encoded += IsAttributeChar(c) ? std::string(1, c) : std::string(hex);
  }
  std::string header = "attachment; filename=\"" + fallback + "\"";
  if (fallback != downloadName) header += "; filename*=UTF-8''" + encoded;
  return header;
}

}  // namespace web
