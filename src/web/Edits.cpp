/*
 * Implements a text edit and a time edit. Edit writes its text into the page and takes OnSubmit
 * events; as a password prompt it writes no text and names its input only once something is typed.
 * TimeEdit stores text and parses it through TimeOfDay whenever a time is read, so bad text fails
 * only the readers. ParseTimeOfDay turns a failed parse into an InputError.
 */
#include "web/Edits.h"

#include <nlohmann/json.hpp>

#include "web/FormFields.h"

namespace web {
namespace {

std::string TimeText(const std::array<int, 3>& parts) {
  return TwoDigits(parts[0]) + ":" + TwoDigits(parts[1]) + ":" + TwoDigits(parts[2]);
}

// "H:M:S" with one or two digits each, as hours, minutes and seconds of a day.
std::optional<std::array<int, 3>> TimeOfDay(const std::string& text) {
  std::array<int, 3> parts{};
  size_t position = 0;
  // The first two parts end at the next colon and the last at the text's end, and each must be one
  // or two characters that parse as a number. Example: "7:5:30" gives {7, 5, 30}, while "1:2:3:4"
  // fails because its last part, "3:4", has three characters.
  for (size_t i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? text.find(':', position) : text.size();
    const auto value = end == std::string::npos || end - position < 1 || end - position > 2
                           ? std::nullopt
                           : WholeNumber(text.substr(position, end - position));
    // Hours must be 0 to 23, and minutes and seconds 0 to 59, so "12:60:00" fails.
    if (!value || *value < 0 || *value > (i == 0 ? 23 : 59)) return std::nullopt;
    parts[i] = *value;
    position = end + 1;
  }
  return parts;
}

}  // namespace

// ---- Edit ----

void Edit::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  Text = layout.value("text", Text);
  PasswordPrompt = layout.value("password", PasswordPrompt);
  MaxLength = layout.value("maxLength", MaxLength);
}

void Edit::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  const std::string name = HtmlEscape(Name());
  out += "<input class=\"c-edit\" " + BoxStyle(box);
  // Named, and so posted, only once something was typed into it.
  out += PasswordPrompt ? " type=\"password\" value=\"\" autocomplete=\"off\" data-name=\"" + name +
                              "\" oninput=\"this.name=this.getAttribute('data-name')\""
                        : " name=\"" + name + "\" type=\"text\" value=\"" + HtmlEscape(Text) + "\"";
  if (MaxLength > 0) out += " maxlength=\"" + std::to_string(MaxLength) + "\"";
  if (!Enabled) out += " disabled";
  const bool submits = !Binding("OnSubmit").empty();
  // The key handler gets the edit's name only when OnSubmit is bound, and an empty string
  // otherwise.
  out += " onkeydown=\"return key(event," + HtmlEscape(JsString(submits ? Name() : "")) + ")\">";
}

void Edit::ApplyInput(const FormValues& values) {
  // When Posted finds no value, Text stays as it is, which keeps a password the browser did not
  // send.
  if (const std::string* text = Posted(values, Name())) Text = *text;
}

std::optional<Event> Edit::TakeEvent(std::string_view detail) {
  if (!detail.empty()) return std::nullopt;
  return BoundEvent("OnSubmit");
}

// ---- TimeEdit ----

std::array<int, 3> ParseTimeOfDay(const std::string& text) {
  const auto parts = TimeOfDay(text);
  if (!parts) throw InputError("'" + text + "' is not a valid time");
  return *parts;
}

void TimeEdit::SetTime(int hours, int minutes, int seconds) {
  const std::string text = TimeText({hours, minutes, seconds});
  // The time is formatted and then parsed back as the check, so out-of-range parts throw
  // InputError before text_ changes.
  ParseTimeOfDay(text);
  text_ = text;
}

std::array<int, 3> TimeEdit::Parts() const {
  return ParseTimeOfDay(text_);
}

int TimeEdit::TotalSeconds() const {
  const auto parts = Parts();
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::string TimeEdit::Text() const {
  return TimeText(Parts());
}

void TimeEdit::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  // A layout time that is no time of day throws InputError.
  if (layout.contains("time")) text_ = TimeText(ParseTimeOfDay(layout["time"].get<std::string>()));
}

void TimeEdit::Render(RenderContext& context, const Rect& box) const {
  // The disabled attribute follows only this component's own Enabled flag.
  context.out += "<input class=\"c-time\" type=\"text\" " + BoxStyle(box) + " name=\"" +
                 HtmlEscape(Name()) + "\" value=\"" + HtmlEscape(text_) +
                 "\" maxlength=\"8\" pattern=\"[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\"" +
                 (Enabled ? "" : " disabled") + " onkeydown=\"return key(event,'')\">";
}

// A time of day is kept as "HH:MM:SS", any other text as it was typed.
void TimeEdit::ApplyInput(const FormValues& values) {
  const std::string* text = Posted(values, Name());
  if (!text) return;
  const auto parts = TimeOfDay(*text);
  // Text that is no time of day is stored anyway, so the page shows it again and only later reads
  // throw.
  text_ = parts ? TimeText(*parts) : *text;
}

}  // namespace web
