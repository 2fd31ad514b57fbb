#include "web/Component.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "web/Pictures.h"
#include "web/Random.h"

namespace web {
namespace {

std::string Px(const char* property, int value) {
  return std::string(property) + ":" + std::to_string(value) + "px;";
}

const std::string* Posted(const FormValues& values, const std::string& name) {
  const auto found = values.find(name);
  return found == values.end() ? nullptr : &found->second;
}

std::optional<int> WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  size_t start = text[0] == '-' ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  return std::stoi(text);
}

int CheckedIndex(const FormValues& values, const std::string& name, int lowest, size_t count) {
  const std::string* text = Posted(values, name);
  const auto index = WholeNumber(*text);
  if (!index || *index < lowest || *index >= static_cast<int>(count)) {
    throw InputError("'" + *text + "' is not a valid item of " + name + ".");
  }
  return *index;
}

bool IsCalendarDate(int year, int month, int day) {
  return std::chrono::year_month_day{std::chrono::year{year},
                                     std::chrono::month{static_cast<unsigned>(month)},
                                     std::chrono::day{static_cast<unsigned>(day)}}
             .ok() &&
         month >= 1 && day >= 1;
}

std::chrono::year_month_day Today() {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

int CurrentYear() {
  return static_cast<int>(Today().year());
}

std::string TwoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string DateText(int day, int month, int year) {
  return TwoDigits(day) + "/" + TwoDigits(month) + "/" + std::to_string(year);
}

std::string TimeText(const std::array<int, 3>& parts) {
  return TwoDigits(parts[0]) + ":" + TwoDigits(parts[1]) + ":" + TwoDigits(parts[2]);
}

// "H:M:S" with one or two digits each, as hours, minutes and seconds of a day.
std::optional<std::array<int, 3>> TimeOfDay(const std::string& text) {
  std::array<int, 3> parts{};
  size_t position = 0;
  for (size_t i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? text.find(':', position) : text.size();
    const auto value = end == std::string::npos || end - position < 1 || end - position > 2
                           ? std::nullopt
                           : WholeNumber(text.substr(position, end - position));
    if (!value || *value < 0 || *value > (i == 0 ? 23 : 59)) return std::nullopt;
    parts[i] = *value;
    position = end + 1;
  }
  return parts;
}

const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

}  // namespace

void ReadFont(const nlohmann::json& entry, FontStyle& font) {
  font.name = entry.value("name", font.name);
  font.size = entry.value("size", font.size);
  font.bold = entry.value("bold", font.bold);
  font.italic = entry.value("italic", font.italic);
  font.underline = entry.value("underline", font.underline);
  if (entry.contains("color")) font.color = ParseCssColor(entry["color"].get<std::string>());
}

std::string FontCss(const FontStyle& font) {
  std::string css;
  if (!font.name.empty()) css += "font-family:'" + HtmlEscape(font.name) + "';";
  if (font.size > 0) css += "font-size:" + std::to_string(font.size) + "pt;";
  if (font.bold) css += "font-weight:bold;";
  if (font.italic) css += "font-style:italic;";
  if (font.underline) css += "text-decoration:underline;";
  if (font.color) css += "color:" + CssColor(*font.color) + ";";
  return css;
}

// ---- Component ----

Component& Component::Add(std::unique_ptr<Component> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

std::string Component::Binding(const std::string& event) const {
  for (const auto& [name, handler] : bindings_) {
    if (name == event) return handler;
  }
  return {};
}

void Component::SetBinding(const std::string& event, const std::string& handler) {
  for (auto& binding : bindings_) {
    if (binding.first == event) {
      binding.second = handler;
      return;
    }
  }
  bindings_.emplace_back(event, handler);
}

bool Component::Showing() const {
  for (const Component* c = this; c; c = c->parent_) {
    if (!c->Visible) return false;
  }
  return true;
}

bool Component::Usable() const {
  for (const Component* c = this; c; c = c->parent_) {
    if (!c->Visible || !c->Enabled) return false;
  }
  return true;
}

std::optional<Event> Component::BoundEvent(const std::string& event) const {
  if (Binding(event).empty()) return std::nullopt;
  Event e;
  e.sender = name_;
  e.name = event;
  return e;
}

std::optional<Event> Component::TakeEvent(std::string_view detail) {
  if (!detail.empty()) return std::nullopt;
  return BoundEvent("OnClick");
}

std::string Component::BoxStyle(const Rect& box) const {
  std::string style = "id=\"" + HtmlEscape(name_) + "\" style=\"position:absolute;" +
                      Px("left", box.left) + Px("top", box.top) + Px("width", box.width) +
                      Px("height", box.height) + FontCss(Font);
  if (Colour) style += "background-color:" + CssColor(*Colour) + ";";
  if (BorderWidth > 0) {
    style += "border:" + std::to_string(BorderWidth) + "px solid " + CssColor(BorderColour) + ";";
  }
  style += "\"";
  if (!Hint.empty()) style += " title=\"" + HtmlEscape(Hint) + "\"";
  return style;
}

std::string Component::ClickAttribute(const std::string& event) const {
  std::string script = "return ev(" + JsString(event) + ")";
  if (!ClickScript.empty()) {
    script = "if((function(){" + ClickScript + "\n}).call(this)===false)return false;" + script;
  }
  return " onclick=\"" + HtmlEscape(script) + "\"";
}

void Component::Configure(const nlohmann::json& layout) {
  Visible = layout.value("visible", Visible);
  Enabled = layout.value("enabled", Enabled);
  Left = layout.value("left", Left);
  Top = layout.value("top", Top);
  Width = layout.value("width", Width);
  Height = layout.value("height", Height);
  Hint = layout.value("hint", Hint);
  static const std::map<std::string, Align> kAligns = {
      {"none", Align::None}, {"top", Align::Top},     {"bottom", Align::Bottom},
      {"left", Align::Left}, {"right", Align::Right}, {"client", Align::Client}};
  if (layout.contains("align")) Alignment = kAligns.at(layout["align"].get<std::string>());
  if (layout.contains("color")) Colour = ParseCssColor(layout["color"].get<std::string>());
  if (layout.contains("border")) {
    const auto& border = layout["border"];
    BorderWidth = border.value("width", 1);
    if (border.contains("color")) {
      BorderColour = ParseCssColor(border["color"].get<std::string>()).value_or(BorderColour);
    }
  }
  if (layout.contains("font")) ReadFont(layout["font"], Font);
  ClickScript = layout.value("clickScript", ClickScript);
  if (layout.contains("events")) {
    for (const auto& [event, handler] : layout["events"].items()) {
      SetBinding(event, handler.get<std::string>());
    }
  }
}

// ---- Label, Link, Button ----

void Label::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  Caption = layout.value("caption", Caption);
}

void Label::Render(RenderContext& context, const Rect& box) const {
  context.out += "<span class=\"c-label\" " + BoxStyle(box) + ">" + HtmlEscape(Caption) + "</span>";
}

void Link::Render(RenderContext& context, const Rect& box) const {
  if (Binding("OnClick").empty() || !Enabled) {
    context.out +=
        "<span class=\"c-link\" " + BoxStyle(box) + ">" + HtmlEscape(Caption) + "</span>";
    return;
  }
  context.out += "<a href=\"#\" class=\"c-link\" " + BoxStyle(box) + ClickAttribute(Name()) + ">" +
                 HtmlEscape(Caption) + "</a>";
}

void Button::Render(RenderContext& context, const Rect& box) const {
  context.out += "<button type=\"button\" class=\"c-button\" " + BoxStyle(box) +
                 (Enabled ? "" : " disabled") + ClickAttribute(Name()) + ">" + HtmlEscape(Caption) +
                 "</button>";
}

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
  out += " onkeydown=\"return key(event," + HtmlEscape(JsString(submits ? Name() : "")) + ")\">";
}

void Edit::ApplyInput(const FormValues& values) {
  if (const std::string* text = Posted(values, Name())) Text = *text;
}

std::optional<Event> Edit::TakeEvent(std::string_view detail) {
  if (!detail.empty()) return std::nullopt;
  return BoundEvent("OnSubmit");
}

// ---- CheckBox ----

void CheckBox::Configure(const nlohmann::json& layout) {
  Label::Configure(layout);
  Checked = layout.value("checked", Checked);
}

void CheckBox::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  out += "<label class=\"c-check\" " + BoxStyle(box) + "><input type=\"checkbox\" name=\"" +
         HtmlEscape(Name()) + "\"" + (Checked ? " checked" : "") + (Enabled ? "" : " disabled");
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
  Horizontal = layout.value("layout", std::string()) == "horizontal";
}

void RadioGroup::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  out += "<div class=\"c-radio" + std::string(Horizontal ? " c-horizontal" : "") + "\" " +
         BoxStyle(box) + ">";
  for (size_t i = 0; i < Items.size(); ++i) {
    out += "<label><input type=\"radio\" name=\"" + HtmlEscape(Name()) + "\" value=\"" +
           std::to_string(i) + "\"" + (static_cast<int>(i) == ItemIndex ? " checked" : "") +
           (Enabled ? "" : " disabled") + ">" + HtmlEscape(Items[i]) + "</label>";
  }
  out += "</div>";
}

void RadioGroup::CheckInput(const FormValues& values) const {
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
  if (Posted(values, Name())) CheckedIndex(values, Name(), -1, Items.size());
}

void ComboBox::ApplyInput(const FormValues& values) {
  if (Posted(values, Name())) ItemIndex = CheckedIndex(values, Name(), -1, Items.size());
}

std::optional<Event> ComboBox::TakeEvent(std::string_view detail) {
  if (!detail.empty()) return std::nullopt;
  return BoundEvent("OnChange");
}

// ---- DateSelector ----

void DateSelector::SetDate(int year, int month, int day) {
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
  return {std::min(MinYear, year), std::max(MaxYear, year)};
}

void DateSelector::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  MinYear = layout.value("minYear", MinYear);
  MaxYear = layout.value("maxYear", MaxYear);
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
  if (!day && !month && !year) return std::nullopt;
  const auto d = day ? WholeNumber(*day) : day_;
  const auto m = month ? WholeNumber(*month) : month_;
  const auto y = year ? WholeNumber(*year) : year_;
  const auto [first, last] = YearRange();
  if (!d || !m || !y || *d < 1 || *d > 31 || *m < 1 || *m > 12 || *y < first || *y > last) {
    throw InputError("'" + (day ? *day : "") + "/" + (month ? *month : "") + "/" +
                     (year ? *year : "") + "' is not a valid date");
  }
  return std::array<int, 3>{*y, *m, *d};
}

void DateSelector::CheckInput(const FormValues& values) const {
  Posted(values);
}

void DateSelector::ApplyInput(const FormValues& values) {
  if (const auto date = Posted(values)) {
    year_ = (*date)[0];
    month_ = (*date)[1];
    day_ = (*date)[2];
  }
}

// ---- TimeEdit ----

std::array<int, 3> ParseTimeOfDay(const std::string& text) {
  const auto parts = TimeOfDay(text);
  if (!parts) throw InputError("'" + text + "' is not a valid time");
  return *parts;
}

void TimeEdit::SetTime(int hours, int minutes, int seconds) {
  const std::string text = TimeText({hours, minutes, seconds});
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
  if (layout.contains("time")) text_ = TimeText(ParseTimeOfDay(layout["time"].get<std::string>()));
}

void TimeEdit::Render(RenderContext& context, const Rect& box) const {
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
  text_ = parts ? TimeText(*parts) : *text;
}

// ---- Image ----

void Image::LoadPicture(const std::string& path) {
  PictureUrl = Pictures::LoadFile(path);
}

void Image::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
}

void Image::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  const bool clickable = !Binding("OnClick").empty() && Enabled;
  out += "<img class=\"c-image" + std::string(clickable ? " c-clickable" : "") + "\" " +
         BoxStyle(box) + " alt=\"\"";
  if (!PictureUrl.empty()) out += " src=\"" + HtmlEscape(PictureUrl) + "\"";
  if (clickable) out += ClickAttribute(Name());
  out += ">";
}

// ---- Timer ----

void Timer::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  Interval = layout.value("interval", Interval);
}

// A running timer submits the page once, `Interval` after it has loaded; a page that is busy then
// submits it as soon as it is free again.
void Timer::Render(RenderContext& context, const Rect&) const {
  if (!Enabled || Binding("OnTimer").empty()) return;
  context.out +=
      "<script>tick(" + JsString(Name()) + "," + std::to_string(Interval) + ");</script>";
}

std::optional<Event> Timer::TakeEvent(std::string_view detail) {
  if (!detail.empty()) return std::nullopt;
  return BoundEvent("OnTimer");
}

// ---- MediaPlayer ----

void MediaPlayer::SetFileName(const std::string& path) {
  fileName_ = path;
  token_ = path.empty() ? std::string() : RandomToken();
}

void MediaPlayer::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  RenderSize = layout.value("renderSize", RenderSize);
}

}  // namespace web
