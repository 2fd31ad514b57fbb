#pragma once
#include "web/Selectors.h"

namespace pages {

// Sets both date selectors to today's day, month and year, from one reading of the clock, so
// that the two cannot fall on either side of midnight.
void SetDatesToToday(web::DateSelector& start, web::DateSelector& end);

}  // namespace pages
