/*
 * Converts one clock reading to local time and sets both selectors, adding 1900 to tm_year and one
 * to the zero-based tm_mon.
 */
#include "pages/frame/TodayDates.h"

#include <ctime>

namespace pages {

void SetDatesToToday(web::DateSelector& start, web::DateSelector& end) {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  for (web::DateSelector* selector : {&start, &end}) {
    selector->SetDate(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
  }
}

}  // namespace pages
