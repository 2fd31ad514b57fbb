/*
 * Renders a check list as one checkbox per item, with the item's index as its value, plus a hidden
 * field carrying the list's name. It reads the posted comma-separated indexes back into the items'
 * ticks, validating in CheckInput before ApplyInput changes anything, so a bad post leaves every
 * item as it was.
 */
#include "web/Lists.h"

#include "web/FormFields.h"

namespace web {

void CheckList::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  const std::string name = HtmlEscape(Name());
  // The checkboxes carry no name, so the list's value can reach the post only through this hidden
  // field of the list's name.
  out += "<div class=\"c-checklist\" " + BoxStyle(box) + " data-list=\"" + name +
         "\"><input type=\"hidden\" name=\"" + name + "\" value=\"\">";
  for (size_t i = 0; i < Items.size(); ++i) {
    // The value is the item's index rather than its text, so items with equal texts stay distinct
    // and Ticks can map each posted value straight back to its item.
    out += "<label><input type=\"checkbox\" value=\"" + std::to_string(i) + "\"" +
           (Items[i].checked ? " checked" : "") + (Enabled ? "" : " disabled") + ">" +
           HtmlEscape(Items[i].text) + "</label>";
  }
  out += "</div>";
}

std::vector<bool> CheckList::Ticks(const FormValues& values) const {
  // `at` throws when the field is absent, so callers check for it first. Example with three items:
  // "0,2" gives {true,false,true}; "" gives all false; a repeated index just sets the same tick
  // again.
  const std::string& text = values.at(Name());
  std::vector<bool> ticks(Items.size(), false);
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find(',', position);
    if (end == std::string::npos) end = text.size();
    const std::string_view part = std::string_view(text).substr(position, end - position);
    const auto index = SmallNumber(part);
    // An index that does not parse, or that is past the last item, throws. The message quotes at
    // most 20 characters of the offending part.
    if (!index || *index >= static_cast<int>(Items.size())) {
      throw InputError("'" + std::string(part.substr(0, 20)) + "' is not a valid selection of " +
                       Name() + ".");
    }
    ticks[static_cast<size_t>(*index)] = true;
    position = end + 1;
  }
  return ticks;
}

void CheckList::CheckInput(const FormValues& values) const {
  // Validation only: the ticks are computed so that Ticks can throw, and are then discarded.
  if (values.count(Name())) Ticks(values);
}

void CheckList::ApplyInput(const FormValues& values) {
  if (!values.count(Name())) return;
  const auto ticks = Ticks(values);
  // Every item is set, so any item whose index was not posted becomes unticked.
  for (size_t i = 0; i < Items.size(); ++i) Items[i].checked = ticks[i];
}

}  // namespace web
