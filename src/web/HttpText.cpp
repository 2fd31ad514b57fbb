/*
 * Parses the text parts of a request: URL-encoded query strings and form bodies, Cookie headers
 * and a single-range Range header. Split and UrlDecode underlie the first three. RangeNumber reads
 * Range positions and saturates instead of overflowing.
 */
#include "web/HttpText.h"

#include <algorithm>
#include <optional>

namespace web {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // '+' becomes a space. A '%' not followed by two hex digits is kept as it is, so "%4" and
    // "%zz" pass through unchanged.
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // A separator at the very end leaves nothing to split, so "a&" gives one part, while "a&&b"
    // gives an empty middle part.
    text.remove_prefix(end + 1);
  }
  return parts;
}

// A byte position of a Range header; one past what 64 bits hold counts as the most they hold,
// which lies past the end of any file.
std::optional<uint64_t> RangeNumber(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  uint64_t number = 0;
  for (const char digit : text) {
    const auto value = static_cast<uint64_t>(digit - '0');
    // The check comes before the multiplication, so the value never wraps; any overflow returns
    // UINT64_MAX.
    if (number > (UINT64_MAX - value) / 10) return UINT64_MAX;
    number = number * 10 + value;
  }
  return number;
}

}  // namespace

std::vector<std::string> QueryFields(std::string_view target) {
  std::vector<std::string> fields;
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return fields;
  for (std::string_view field : Split(target.substr(question + 1), '&')) {
    if (!field.empty()) fields.push_back(UrlDecode(field));
  }
  return fields;
}

FormValues ParseFormBody(std::string_view body) {
  FormValues values;
  for (std::string_view field : Split(body, '&')) {
    const size_t equals = field.find('=');
    const std::string name = UrlDecode(field.substr(0, equals));
    // A field without '=' becomes its name with an empty value.
    const std::string value =
        equals == std::string_view::npos ? std::string() : UrlDecode(field.substr(equals + 1));
    values.emplace(name, value);
  }
  return values;
}

Cookies CookiesOf(std::string_view header) {
  Cookies cookies;
  for (std::string_view part : Split(header, ';')) {
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    const size_t equals = part.find('=');
    if (equals != std::string_view::npos) {
      cookies.emplace_back(part.substr(0, equals), part.substr(equals + 1));
    }
  }
  return cookies;
}

std::string CookieValue(std::string_view header, std::string_view name) {
  for (auto& [cookie, value] : CookiesOf(header)) {
    if (cookie == name) return std::move(value);
  }
  return {};
}

// One range of "bytes=FIRST-LAST", "bytes=FIRST-" or "bytes=-SUFFIX".
ByteRange RequestedRange(std::string_view header, uint64_t size) {
  const ByteRange whole{ByteRange::Kind::Whole, 0, size};
  const ByteRange refused{ByteRange::Kind::Unsatisfiable, 0, 0};
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return whole;
  const std::string_view bounds = header.substr(kUnit.size());
  const size_t dash = bounds.find('-');
  if (dash == std::string_view::npos || bounds.find(',') != std::string_view::npos) return whole;
  const std::string_view firstText = bounds.substr(0, dash), lastText = bounds.substr(dash + 1);
  if (firstText.empty()) {
    const auto suffix = RangeNumber(lastText);
    if (!suffix) return whole;
    // For a file of 1000 bytes, "bytes=-200" gives first 800 and length 200. A zero suffix or an
    // empty file cannot be satisfied.
    if (*suffix == 0 || size == 0) return refused;
    const uint64_t length = std::min(*suffix, size);
    return {ByteRange::Kind::Part, size - length, length};
  }
  const auto first = RangeNumber(firstText);
  // An open end reads as UINT64_MAX, so "bytes=500-" on 1000 bytes gives min(UINT64_MAX, 999) -
  // 500 + 1 = 500 bytes.
  const auto last = lastText.empty() ? std::optional<uint64_t>(UINT64_MAX) : RangeNumber(lastText);
  // A reversed or unreadable range falls back to the whole file rather than an error.
  if (!first || !last || *last < *first) return whole;
  // A start at or past the end is unsatisfiable, as is any start on an empty file.
  if (*first >= size) return refused;
  return {ByteRange::Kind::Part, *first, std::min(*last, size - 1) - *first + 1};
}

}  // namespace web
