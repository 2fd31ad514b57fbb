#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/Component.h"
#include "web/Labels.h"

namespace web {

class CheckBox : public Label {
 public:
  using Label::Label;
  bool Checked = false;
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
  void ApplyInput(const FormValues& values) override;
};

class RadioGroup : public Component {
 public:
  using Component::Component;
  std::vector<std::string> Items;
  int ItemIndex = -1;
  bool Horizontal = false;
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
  void CheckInput(const FormValues& values) const override;
  void ApplyInput(const FormValues& values) override;
};

// Items are kept as the data module's list fillers fill them.
class ComboBox : public Component {
 public:
  using Component::Component;
  std::vector<std::string> Items;
  int ItemIndex = -1;  // -1: the no-selection entry
  std::string NoSelectionText;
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
  void CheckInput(const FormValues& values) const override;
  void ApplyInput(const FormValues& values) override;
  std::optional<Event> TakeEvent(std::string_view detail) override;
};

// Keeps the day, month and year as chosen, also a choice that is no calendar date (31 February):
// reading the date then throws InputError, which shows as an alert, while events that do not
// read it run as usual.
class DateSelector : public Component {
 public:
  using Component::Component;
  int MinYear = 2009;
  int MaxYear = 2030;
  // The date shown; each throws InputError when the choice is no calendar date.
  int Day() const;
  int Month() const;
  int Year() const;
  void SetDate(int year, int month, int day);  // throws InputError for no calendar date
  // The years offered: the layout's range, widened to hold the current year.
  std::pair<int, int> YearRange() const;
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
  // A day, month or year that the lists do not offer is refused when posted.
  void CheckInput(const FormValues& values) const override;
  void ApplyInput(const FormValues& values) override;

 private:
  void CheckDate() const;
  std::optional<std::array<int, 3>> Posted(const FormValues& values) const;
  int day_ = 1;
  int month_ = 1;
  int year_ = 2000;
};

}  // namespace web
