#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "web/Component.h"

namespace web {

// The posted text of field `name`; null when the request did not post it.
const std::string* Posted(const FormValues& values, const std::string& name);

// A whole number of up to nine characters, a minus sign allowed; nothing for any other text.
std::optional<int> WholeNumber(const std::string& text);

// Up to six digits, no sign, as an index or a row; nothing for any other text.
std::optional<int> SmallNumber(std::string_view text);

// At least two digits, as dates and times of day are shown.
std::string TwoDigits(int value);

}  // namespace web
