#include "web/Timer.h"

#include <nlohmann/json.hpp>

namespace web {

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

}  // namespace web
