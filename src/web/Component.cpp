/*
 * Implements the base of every page component: the parent-child tree, event bindings kept in
 * order, visibility checks up the parent chain, and the layout properties that Configure reads.
 * Rendering kinds call BoxStyle for the outer element's id, position and style, and ClickAttribute
 * for a click that posts an event. TakeEvent turns a posted event into an Event only when the
 * layout binds a handler to it.
 */
#include "web/Component.h"

#include <charconv>
#include <map>
#include <nlohmann/json.hpp>

namespace web {
namespace {

void AppendPx(std::string& out, std::string_view property, int value) {
  char digits[16];
  // to_chars writes no terminator and uses no locale, and 16 bytes hold any int.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(property).append(":").append(digits, end).append("px;");
}

}  // namespace

void ReadFont(const nlohmann::json& entry, FontStyle& font) {
  font.name = entry.value("name", font.name);
  font.size = entry.value("size", font.size);
  font.bold = entry.value("bold", font.bold);
  font.italic = entry.value("italic", font.italic);
  font.underline = entry.value("underline", font.underline);
  // A colour that does not parse clears the colour, unlike the other keys, which keep their
  // current values.
  if (entry.contains("color")) font.color = ParseCssColor(entry["color"].get<std::string>());
}

// Layouts name Windows fonts; where one is missing, Liberation Sans has Arial's metrics, so
// that text drawn for Arial keeps to the boxes laid out for it.
std::string FontCss(const FontStyle& font) {
  std::string css;
  if (!font.name.empty()) {
    // The name is HTML-escaped because these declarations go into a style attribute.
    css += "font-family:'" + HtmlEscape(font.name) + "','Liberation Sans',sans-serif;";
  }
  if (font.size > 0) css += "font-size:" + std::to_string(font.size) + "pt;";
  if (font.bold) css += "font-weight:bold;";
  if (font.italic) css += "font-style:italic;";
  if (font.underline) css += "text-decoration:underline;";
  if (font.color) css += "color:" + CssColor(*font.color) + ";";
  return css;
}

Component& Component::Add(std::unique_ptr<Component> child) {
  // Takes ownership of the child; the returned reference stays valid while this parent holds it.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

const std::string& Component::Binding(const std::string& event) const {
  // A static empty string, so the returned reference outlives the call.
  static const std::string kNone;
  for (const auto& [name, handler] : bindings_) {
    if (name == event) return handler;
  }
  return kNone;
}

void Component::SetBinding(const std::string& event, const std::string& handler) {
  // An event already bound keeps its place and gets the new handler; a new event is appended.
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
  // A plain component takes only a bare event, and only when OnClick is bound.
  if (!detail.empty()) return std::nullopt;
  return BoundEvent("OnClick");
}

// Rendered for every component of every answer: appended piece by piece.
std::string Component::BoxStyle(const Rect& box) const {
  std::string style;
  // Reserved for the usual length, so the appends seldom reallocate.
  style.reserve(160);
  style.append("id=\"").append(HtmlEscape(name_)).append("\" style=\"position:absolute;");
  AppendPx(style, "left", box.left);
  AppendPx(style, "top", box.top);
  AppendPx(style, "width", box.width);
  AppendPx(style, "height", box.height);
  style += FontCss(Font);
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
    // The click script runs as a function with the element as `this`, and only an explicit false
    // stops the post. The newline ends any line comment at the end of the script before the
    // closing brace.
    script = "if((function(){" + ClickScript + "\n}).call(this)===false)return false;" + script;
  }
  // The whole script is HTML-escaped because it sits in a double-quoted attribute.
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
  // An unknown alignment name throws std::out_of_range from the map's at().
  if (layout.contains("align")) Alignment = kAligns.at(layout["align"].get<std::string>());
  // A background colour that does not parse leaves no background colour.
  if (layout.contains("color")) Colour = ParseCssColor(layout["color"].get<std::string>());
  if (layout.contains("border")) {
    const auto& border = layout["border"];
    // A border entry without a width gives a width of 1 pixel.
    BorderWidth = border.value("width", 1);
    if (border.contains("color")) {
      BorderColour = ParseCssColor(border["color"].get<std::string>()).value_or(BorderColour);
    }
  }
  if (layout.contains("font")) ReadFont(layout["font"], Font);
  ClickScript = layout.value("clickScript", ClickScript);
  if (layout.contains("events")) {
    // Each key of "events" binds that event to its handler name, replacing any earlier binding.
    for (const auto& [event, handler] : layout["events"].items()) {
      SetBinding(event, handler.get<std::string>());
    }
  }
}

}  // namespace web
