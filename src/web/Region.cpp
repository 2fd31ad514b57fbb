/*
 * Renders a region as a div and lays its children out in its box, less the border on each side.
 */
#include "web/Region.h"

#include "web/Page.h"

namespace web {

void Region::Render(RenderContext& context, const Rect& box) const {
  context.out += "<div class=\"c-region\" " + BoxStyle(box) + ">";
  context.page.RenderChildren(context, *this, box.width - 2 * BorderWidth,
                              box.height - 2 * BorderWidth);
  context.out += "</div>";
}

}  // namespace web
