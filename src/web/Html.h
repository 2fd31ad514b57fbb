#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// Colours as RGB, 0xRRGGBB.
using Color = uint32_t;

std::string HtmlEscape(std::string_view text);
// A JavaScript string literal, safe inside a <script> element and inside an HTML attribute; of
// UTF-8 text it is also a JSON string.
std::string JsString(std::string_view text);
std::string CssColor(Color color);
// "#RRGGBB" into a colour; nullopt for anything else.
std::optional<Color> ParseCssColor(std::string_view text);

}  // namespace web
