#pragma once
#include <array>
#include <string>

#include "app/SessionData.h"

namespace pages {

// The twelve cells of a call list's grid row (direction, date, time, number, customer name, DDI,
// DDI name, duration, call tag, extension, agent name, stored file name), from the current row
// of a call list's statement. Throws when its time or duration is no whole number.
using CallGridCells = std::array<std::string, 12>;
CallGridCells CallCells(TFeaturesDM& dm, const db::Query& calls);

}  // namespace pages
