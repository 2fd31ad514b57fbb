#pragma once
#include <string>

#include "web/Component.h"

namespace web {

class Label : public Component {
 public:
  using Component::Component;
  std::string Caption;
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
};

// A link submits the page only when a handler is bound to its click.
class Link : public Label {
 public:
  using Label::Label;
  void Render(RenderContext& context, const Rect& box) const override;
};

class Button : public Label {
 public:
  using Label::Label;
  void Render(RenderContext& context, const Rect& box) const override;
};

}  // namespace web
