#include "web/Timer.h"

#include <nlohmann/json.hpp>

#include "web/Page.h"

namespace web {

void Timer::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  Interval = layout.value("interval", Interval);
}

// A running timer is named with the page's answer: the page's script fires it once, `Interval`
// after the answer is applied (as soon as the page is free again, when it is busy then).
void Timer::Render(RenderContext& context, const Rect&) const {
  if (Enabled && !Binding("OnTimer").empty()) context.page.AddTimer(Name(), Interval);
}

std::optional<Event> Timer::TakeEvent(std::string_view detail) {
  if (!detail.empty()) return std::nullopt;
  return BoundEvent("OnTimer");
}

}  // namespace web
