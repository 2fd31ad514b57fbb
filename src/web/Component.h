#pragma once
#include <array>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/Html.h"

namespace web {

// The fields of one posted page, by name.
using FormValues = std::map<std::string, std::string>;

// A value from the request that the component cannot take (a date that is no calendar date, a
// time out of range, an item that does not exist). Shown as an alert; nothing changes.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Align { None, Top, Bottom, Left, Right, Client };
enum class TextAlign { Left, Center, Right };

struct FontStyle {
  std::string name;
  int size = 0;  // points; 0 keeps the inherited size
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::optional<Color> color;
};

// A layout's font entry ({"name", "size", "bold", "italic", "underline", "color"}) over `font`.
void ReadFont(const nlohmann::json& entry, FontStyle& font);
// The CSS declarations of a font, for a style attribute; empty for the inherited font.
std::string FontCss(const FontStyle& font);

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Attributes of a tag being rendered, for components whose tag a page may extend.
struct HtmlTag {
  std::vector<std::pair<std::string, std::string>> attributes;
  void Add(const std::string& name, const std::string& value) {
    attributes.emplace_back(name, value);
  }
};

// What a page handler receives.
struct Event {
  std::string sender;  // component name
  std::string name;    // OnClick, OnSubmit, OnTimer, OnImageClick, OnHTMLTag
  int row = -1;        // grid image clicks: the row on the shown page
  int column = -1;     // grid image clicks: the image column
  HtmlTag* tag = nullptr;
};

class Page;

// Passed down while a page renders itself.
struct RenderContext {
  Page& page;
  std::string& out;
};

class Component {
 public:
  explicit Component(std::string name) : name_(std::move(name)) {}
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  const std::string& Name() const { return name_; }
  Component* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Component>>& Children() const { return children_; }
  Component& Add(std::unique_ptr<Component> child);

  bool Visible = true;
  bool Enabled = true;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  Align Alignment = Align::None;
  std::string Hint;
  FontStyle Font;
  std::optional<Color> Colour;  // background
  int BorderWidth = 0;
  Color BorderColour = 0xD7D7D7;
  // Layout "clickScript": browser-side script run on a click before the page posts; it may call
  // ReleaseLock() and set GActivateLock=false (the post then leaves the page free, as a download
  // wants), and returning false stops the post.
  std::string ClickScript;

  // The page handler bound to an event in the layout; empty when none is.
  std::string Binding(const std::string& event) const;
  void SetBinding(const std::string& event, const std::string& handler);

  bool Showing() const;  // visible, and every parent too
  bool Usable() const;   // showing and enabled, every parent enabled

  // Reads the kind's own properties from its layout entry.
  virtual void Configure(const nlohmann::json& layout);
  virtual void Render(RenderContext& context, const Rect& box) const = 0;

  // Posted values: first all are checked, then all are taken, so a bad value changes nothing.
  virtual void CheckInput(const FormValues&) const {}
  virtual void ApplyInput(const FormValues&) {}

  // An `__event` naming this component, with the text after its name and a dot (if any).
  // Returns the event for the page's handler, or nothing when there is none to run.
  virtual std::optional<Event> TakeEvent(std::string_view detail);

 protected:
  // The opening of the component's outer element: id, position, size, font and colours.
  std::string BoxStyle(const Rect& box) const;
  // The onclick attribute that posts `event` (the component's name and any detail), after the
  // layout's click script.
  std::string ClickAttribute(const std::string& event) const;
  std::optional<Event> BoundEvent(const std::string& event) const;

 private:
  std::string name_;
  Component* parent_ = nullptr;
  std::vector<std::unique_ptr<Component>> children_;
  std::vector<std::pair<std::string, std::string>> bindings_;
};

class Region : public Component {
 public:
  using Component::Component;
  void Render(RenderContext& context, const Rect& box) const override;
};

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

class Image : public Component {
 public:
  using Component::Component;
  std::string PictureUrl;  // empty: no picture
  // Loads a picture file; throws when it is missing or cannot be read.
  void LoadPicture(const std::string& path);
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
};

class Timer : public Component {
 public:
  using Component::Component;
  int Interval = 1000;  // milliseconds
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
  std::optional<Event> TakeEvent(std::string_view detail) override;
};

// Plays a file of the server through /media/TOKEN; the token changes with the file.
class MediaPlayer : public Component {
 public:
  using Component::Component;
  bool RenderSize = false;
  void SetFileName(const std::string& path);
  const std::string& FileName() const { return fileName_; }
  const std::string& MediaToken() const { return token_; }
  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;

 private:
  std::string fileName_;
  std::string token_;
};

}  // namespace web
