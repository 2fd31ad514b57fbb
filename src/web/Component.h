#pragma once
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
  const std::string& Binding(const std::string& event) const;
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

}  // namespace web
