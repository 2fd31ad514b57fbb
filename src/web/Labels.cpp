#include "web/Labels.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace web {
namespace {

// A caption as page text. Blanks at its start would collapse away, and captions such as
// " Todays Summary" are set off from their box's edge by them.
std::string CaptionHtml(const std::string& caption) {
  const size_t blanks = std::min(caption.find_first_not_of(' '), caption.size());
  if (blanks == 0) return HtmlEscape(caption);
  return "<span style=\"white-space:pre\">" + caption.substr(0, blanks) + "</span>" +
         HtmlEscape(caption.substr(blanks));
}

}  // namespace

void Label::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  Caption = layout.value("caption", Caption);
}

void Label::Render(RenderContext& context, const Rect& box) const {
  context.out +=
      "<span class=\"c-label\" " + BoxStyle(box) + ">" + CaptionHtml(Caption) + "</span>";
}

void Link::Render(RenderContext& context, const Rect& box) const {
  if (Binding("OnClick").empty() || !Enabled) {
    context.out +=
        "<span class=\"c-link\" " + BoxStyle(box) + ">" + CaptionHtml(Caption) + "</span>";
    return;
  }
  context.out += "<a href=\"#\" class=\"c-link\" " + BoxStyle(box) + ClickAttribute(Name()) + ">" +
                 CaptionHtml(Caption) + "</a>";
}

void Button::Render(RenderContext& context, const Rect& box) const {
  context.out += "<button type=\"button\" class=\"c-button\" " + BoxStyle(box) +
                 (Enabled ? "" : " disabled") + ClickAttribute(Name()) + ">" +
                 CaptionHtml(Caption) + "</button>";
}

}  // namespace web
