/*
 * Form controls for choices: a check box, radio buttons, a drop-down list and a day, month and
 * year selector. Each reads its settings from the layout in Configure, writes its HTML in Render
 * with the component's name as field name, and takes posted values in two steps: CheckInput
 * refuses a bad value with InputError without changing anything, and ApplyInput stores it. Posted
 * values are item indexes, not item texts, and a field that was not posted leaves the state as it
 * was, except for the check box.
 */
#include "web/Selectors.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "web/FormFields.h"

namespace web {
namespace {

// Callers check that the field was posted first, since the text is read without a check. Accepts
// whole numbers from lowest up to count-1: a combo box of three items takes -1 to 2, and "3" or
// "x" throws InputError quoting the text.
int CheckedIndex(const FormValues& values, const std::string& name, int lowest, size_t count) {
  const std::string* text = Posted(values, name);
  const auto index = WholeNumber(*text);
  if (!index || *index < lowest || *index >= static_cast<int>(count)) {
    throw InputError("'" + *text + "' is not a valid item of " + name + ".");
  }
  return *index;
}

bool IsCalendarDate(int year, int month, int day) {
  // ok() checks the day against the month's length, leap years included: 29/02/2024 passes,
  // 29/02/2023 does not.
  return std::chrono::year_month_day{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}}
             .ok() &&
         month >= 1 && day >= 1;
}

std::chrono::year_month_day Today() {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  // Built from localtime_r, so today follows the server's local time zone.
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

int CurrentYear() {
  return static_cast<int>(Today().year());
}

std::string DateText(int day, int month, int year) {
  return TwoDigits(day) + "/" + TwoDigits(month) + "/" + std::to_string(year);
}

// Indexed by month minus one for the month list's option texts.
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

}  // namespace

// ---- CheckBox ----

void CheckBox::Configure(const nlohmann::json& layout) {
  Label::Configure(layout);
  Checked = layout.value("checked", Checked);
}

void CheckBox::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  out += "<label class=\"c-check\" " + BoxStyle(box) + "><input type=\"checkbox\" name=\"" +
         HtmlEscape(Name()) + "\"" + (Checked ? " checked" : "") + (Enabled ? "" : " disabled");
  // The click posts an event only when the layout binds OnClick; otherwise the tick just changes
  // the field sent with the next event.
  if (!Binding("OnClick").empty()) out += " onclick=\"ev(" + HtmlEscape(JsString(Name())) + ")\"";
  out += ">" + HtmlEscape(Caption) + "</label>";
}

// A browser posts nothing for an unticked box.
void CheckBox::ApplyInput(const FormValues& values) {
  Checked = Posted(values, Name()) != nullptr;
}

// ---- RadioGroup ----

void RadioGroup::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  Items = layout.value("items", Items);
  ItemIndex = layout.value("itemIndex", ItemIndex);
  // Any layout value other than "horizontal", or none, gives a vertical group.
  Horizontal = layout.value("layout", std::string()) == "horizontal";
}

void RadioGroup::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  out += "<div class=\"c-radio" + std::string(Horizontal ? " c-horizontal" : "") + "\" " +
         BoxStyle(box) + ">";
  for (size_t i = 0; i < Items.size(); ++i) {
    // The value is the item's index, which is what CheckInput and ApplyInput read back.
    out += "<label><input type=\"radio\" name=\"" + HtmlEscape(Name()) + "\" value=\"" +
           std::to_string(i) + "\"" + (static_cast<int>(i) == ItemIndex ? " checked" : "") +
           (Enabled ? "" : " disabled") + ">" + HtmlEscape(Items[i]) + "</label>";
  }
  out += "</div>";
}

void RadioGroup::CheckInput(const FormValues& values) const {
  // Nothing is posted when no button is chosen, and then ItemIndex stays; there is no no-selection
  // entry here, so the lowest index is 0.
  if (Posted(values, Name())) CheckedIndex(values, Name(), 0, Items.size());
}

void RadioGroup::ApplyInput(const FormValues& values) {
  if (Posted(values, Name())) ItemIndex = CheckedIndex(values, Name(), 0, Items.size());
}

// ---- ComboBox ----

void ComboBox::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  Items = layout.value("items", Items);
  ItemIndex = layout.value("itemIndex", ItemIndex);
  NoSelectionText = layout.value("noSelectionText", NoSelectionText);
}

void ComboBox::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  out += "<select class=\"c-combo\" " + BoxStyle(box) + " name=\"" + HtmlEscape(Name()) + "\"" +
         (Enabled ? "" : " disabled");
  if (!Binding("OnChange").empty()) out += " onchange=\"ev(" + HtmlEscape(JsString(Name())) + ")\"";
  out += ">";
  // The no-selection entry is shown when it has a text or when nothing is selected, so an
  // ItemIndex of -1 always has an option to show as selected.
  if (!NoSelectionText.empty() || ItemIndex < 0) {
    out += "<option value=\"-1\"" + std::string(ItemIndex < 0 ? " selected" : "") + ">" +
           HtmlEscape(NoSelectionText) + "</option>";
  }
  for (size_t i = 0; i < Items.size(); ++i) {
    out += "<option value=\"" + std::to_string(i) + "\"" +
           (static_cast<int>(i) == ItemIndex ? " selected" : "") + ">" + HtmlEscape(Items[i]) +
           "</option>";
  }
  out += "</select>";
}

void ComboBox::CheckInput(const FormValues& values) const {
  // -1 is accepted, as the value of the no-selection entry.
  if (Posted(values, Name())) CheckedIndex(values, Name(), -1, Items.size());
}

void ComboBox::ApplyInput(const FormValues& values) {
  if (Posted(values, Name())) ItemIndex = CheckedIndex(values, Name(), -1, Items.size());
}

std::optional<Event> ComboBox::TakeEvent(std::string_view detail) {
  // Only an event without detail is this list's change event; any detail gives no event.
  if (!detail.empty()) return std::nullopt;
  return BoundEvent("OnChange");
}

// ---- DateSelector ----

void DateSelector::SetDate(int year, int month, int day) {
  // The date is checked before any field changes, so a refused date leaves the old one in place.
  if (!IsCalendarDate(year, month, day)) {
    throw InputError("'" + DateText(day, month, year) + "' is not a valid date");
  }
  year_ = year;
  month_ = month;
  day_ = day;
}

void DateSelector::CheckDate() const {
  if (!IsCalendarDate(year_, month_, day_)) {
    throw InputError("'" + DateText(day_, month_, year_) + "' is not a valid date");
  }
}

int DateSelector::Day() const {
  CheckDate();
  return day_;
}

int DateSelector::Month() const {
  CheckDate();
  return month_;
}

int DateSelector::Year() const {
  CheckDate();
  return year_;
}

std::pair<int, int> DateSelector::YearRange() const {
  const int year = CurrentYear();
  // With minYear 2009 and maxYear 2030 the years are 2009 to 2030; in 2035 they would be 2009 to
  // 2035.
  return {std::min(MinYear, year), std::max(MaxYear, year)};
}

void DateSelector::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  MinYear = layout.value("minYear", MinYear);
  MaxYear = layout.value("maxYear", MaxYear);
  // Each Configure resets the shown date to today, after the year range is read.
  const auto today = Today();
  SetDate(static_cast<int>(today.year()), static_cast<int>(static_cast<unsigned>(today.month())),
          static_cast<int>(static_cast<unsigned>(today.day())));
}

void DateSelector::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  const std::string name = HtmlEscape(Name());
  const std::string disabled = Enabled ? "" : " disabled";
  auto option = [&](int value, const std::string& text, bool selected) {
    out += "<option value=\"" + std::to_string(value) + "\"" + (selected ? " selected" : "") + ">" +
           text + "</option>";
  };
  out += "<span class=\"c-date\" " + BoxStyle(box) + "><select name=\"" + name + ".day\"" +
         disabled + ">";
  // The day list always runs from 1 to 31 whatever the month, which is how a choice such as 31
  // February can be made.
  for (int d = 1; d <= 31; ++d) option(d, std::to_string(d), d == day_);
  out += "</select><select name=\"" + name + ".month\"" + disabled + ">";
  for (int m = 1; m <= 12; ++m) option(m, kMonthNames[m - 1], m == month_);
  out += "</select><select name=\"" + name + ".year\"" + disabled + ">";
  const auto [first, last] = YearRange();
  for (int y = first; y <= last; ++y) option(y, std::to_string(y), y == year_);
  out += "</select></span>";
}

// The posted choice as year, month and day, each within its list; the date itself is checked
// where it is read.
std::optional<std::array<int, 3>> DateSelector::Posted(const FormValues& values) const {
  const std::string* day = web::Posted(values, Name() + ".day");
  const std::string* month = web::Posted(values, Name() + ".month");
  const std::string* year = web::Posted(values, Name() + ".year");
  // None of the three fields posted means no date input at all; a single missing field takes the
  // part already kept.
  if (!day && !month && !year) return std::nullopt;
  const auto d = day ? WholeNumber(*day) : day_;
  const auto m = month ? WholeNumber(*month) : month_;
  const auto y = year ? WholeNumber(*year) : year_;
  const auto [first, last] = YearRange();
  // Only membership of the lists is checked here: day 31 with month 2 passes and is stored, and
  // Day(), Month() or Year() throw later.
  if (!d || !m || !y || *d < 1 || *d > 31 || *m < 1 || *m > 12 || *y < first || *y > last) {
    throw InputError("'" + (day ? *day : "") + "/" + (month ? *month : "") + "/" +
                     (year ? *year : "") + "' is not a valid date");
  }
  return std::array<int, 3>{*y, *m, *d};
}

void DateSelector::CheckInput(const FormValues& values) const {
  // Only the throw matters here; the parsed date is dropped.
  Posted(values);
}

void DateSelector::ApplyInput(const FormValues& values) {
  if (const auto date = Posted(values)) {
    year_ = (*date)[0];
    month_ = (*date)[1];
    day_ = (*date)[2];
  }
}

}  // namespace web
