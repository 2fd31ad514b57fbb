/*
 * Declares a component whose Interval, in milliseconds and 1000 unless the layout sets it, raises
 * its bound OnTimer event.
 */
#pragma once
#include <optional>
#include <string_view>

#include "web/Component.h"

namespace web {

class Timer : public Component {
 public:
  using Component::Component;
  int Interval = 1000;  // milliseconds
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
  std::optional<Event> TakeEvent(std::string_view detail) override;
};

}  // namespace web
