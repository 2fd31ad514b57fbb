#pragma once
#include <vector>

#include "web/CheckListItem.h"
#include "web/Component.h"

namespace web {

// Items are kept as the data module's list fillers fill them. Posted as the ticked indexes,
// comma-separated, in one field.
class CheckList : public Component {
 public:
  using Component::Component;
  std::vector<CheckListItem> Items;
  void Render(RenderContext& context, const Rect& box) const override;
  void CheckInput(const FormValues& values) const override;
  void ApplyInput(const FormValues& values) override;

 private:
  std::vector<bool> Ticks(const FormValues& values) const;
};

}  // namespace web
