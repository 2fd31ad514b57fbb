#include "web/Labels.h"

#include <nlohmann/json.hpp>

namespace web {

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

}  // namespace web
