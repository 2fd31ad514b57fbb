#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/Component.h"

namespace web {

// The query fields of a request target, each "name=value" decoded, in their order.
std::vector<std::string> QueryFields(std::string_view target);
// Decodes an application/x-www-form-urlencoded body; the first of equal names counts.
FormValues ParseFormBody(std::string_view body);
using Cookies = std::vector<std::pair<std::string, std::string>>;
// The cookies of a Cookie header, each name with its value, in their order.
Cookies CookiesOf(std::string_view header);
// The value of cookie `name` in a Cookie header; empty when it is absent.
std::string CookieValue(std::string_view header, std::string_view name);

// What a Range header asks of a file of `size` bytes. A header that cannot be parsed, of another
// unit than bytes, or of several ranges, asks for the whole file, which the standard allows.
struct ByteRange {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  uint64_t first = 0;
  uint64_t length = 0;
};
ByteRange RequestedRange(std::string_view header, uint64_t size);

}  // namespace web
