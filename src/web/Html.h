#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// Colours as RGB, 0xRRGGBB.
using Color = uint32_t;

// Text as it is written into a page. Text from outside (a database) may hold bytes that are not
// UTF-8: each such sequence becomes U+FFFD, so that every page is valid UTF-8.
std::string HtmlEscape(std::string_view text);
// A JavaScript string literal, safe inside a <script> element and inside an HTML attribute, and
// a JSON string; sequences that are not UTF-8 become U+FFFD, as in HtmlEscape.
std::string JsString(std::string_view text);
std::string CssColor(Color color);
// "#RRGGBB" into a colour; nullopt for anything else.
std::optional<Color> ParseCssColor(std::string_view text);

}  // namespace web
