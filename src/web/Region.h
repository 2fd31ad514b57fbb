#pragma once
#include "web/Component.h"

namespace web {

// A container: its children are placed inside it as the layout aligns them.
class Region : public Component {
 public:
  using Component::Component;
  void Render(RenderContext& context, const Rect& box) const override;
};

}  // namespace web
