#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "web/Component.h"

namespace web {

// A masked edit never writes its text into the page, and the browser posts it only once it was
// typed into: requests that do not change it keep the text that the server holds.
class Edit : public Component {
 public:
  using Component::Component;
  std::string Text;
  bool PasswordPrompt = false;
  int MaxLength = 0;
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
  void ApplyInput(const FormValues& values) override;
  std::optional<Event> TakeEvent(std::string_view detail) override;
};

// Keeps its text as typed: reading the time throws InputError when the text is no "HH:MM:SS"
// time of day, so only the events that read it fail.
class TimeEdit : public Component {
 public:
  using Component::Component;
  void SetTime(int hours, int minutes, int seconds);  // throws InputError when out of range
  // The time read from the text; each throws InputError when it is no time of day.
  int Hours() const { return Parts()[0]; }
  int Minutes() const { return Parts()[1]; }
  int Seconds() const { return Parts()[2]; }
  int TotalSeconds() const;
  std::string Text() const;  // HH:MM:SS
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
  void ApplyInput(const FormValues& values) override;

 private:
  std::array<int, 3> Parts() const;
  std::string text_ = "00:00:00";
};

// Parses "HH:MM:SS"; throws InputError when it is no time of day.
std::array<int, 3> ParseTimeOfDay(const std::string& text);

}  // namespace web
