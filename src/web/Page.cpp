/*
 * Builds a page's component tree from its layout and renders it to HTML, recording where each
 * component's markup lies. It hashes those stretches so that a later answer can send only the
 * components whose markup changed. Render produces the whole document and RenderInPlace a JSON
 * answer; both store the new hashes in shown_ as the browser's view. HandlePost validates every
 * usable input before applying any, notes the posted inputs into that view, and then dispatches
 * the event to a handler bound by name. While a rendering runs, rendering_ points at it so that
 * RenderChildren and AddTimer can add to it.
 */
#include "web/Page.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "web/Edits.h"
#include "web/Layout.h"
#include "web/Lists.h"
#include "web/Media.h"
#include "web/PageScript.h"
#include "web/Random.h"
#include "web/Selectors.h"
#include "web/Session.h"

namespace web {
namespace {

constexpr const char* kStyle =
    "body{margin:0;font-family:Arial,'Liberation Sans',sans-serif;font-size:10pt}"
    "#__page{position:relative;overflow:hidden}"
    ".c-label,.c-link,.c-check{white-space:nowrap}"
    ".c-link{color:#0564CD;text-decoration:none;cursor:pointer}"
    "a.c-link:hover{text-decoration:underline}"
    "input,select,button{box-sizing:border-box;font:inherit}"
    "#__page div,#__page img{box-sizing:border-box}"
    ".c-radio label,.c-checklist label{display:block}"
    ".c-radio.c-horizontal label{display:inline-block;margin-right:8px}"
    ".c-checklist{overflow:auto;background:#fff;border:1px solid #bbb}"
    ".c-clickable{cursor:pointer}"
    ".c-grid{overflow:auto}.c-grid table{border-collapse:collapse;font-size:9pt}"
    ".c-grid th,.c-grid td{border:1px solid #D7D7D7;padding:0 4px}"
    ".c-grid td img{width:19px;height:19px;vertical-align:middle}"
    ".c-pager{margin-top:4px}"
    ".c-busy,.c-busy *{cursor:wait!important}"
    ".c-resume #f{display:none}"
    "#__banner{position:fixed;top:0;left:0;right:0;z-index:100;padding:6px 12px;"
    "background:#FFF4CE;border-bottom:1px solid #C9A400;color:#000}";

// Rank used when sorting for layout. None and anything else come last; those children keep their
// designed box and take nothing from the free area.
int AlignOrder(Align align) {
  switch (align) {
    case Align::Top:
      return 0;
    case Align::Bottom:
      return 1;
    case Align::Left:
      return 2;
    case Align::Right:
      return 3;
    case Align::Client:
      return 4;
    default:
      return 5;
  }
}

// Aligned children take their edge of what is still free, in the order top, bottom, left,
// right, then the one that fills the rest; within each edge by position, as designed.
std::vector<std::pair<const Component*, Rect>> Arrange(const Component& parent, int width,
                                                       int height) {
  // Hidden children get no box, take no edge and are never rendered.
  std::vector<const Component*> shown;
  for (const auto& child : parent.Children()) {
    if (child->Visible) shown.push_back(child.get());
  }
  // The sort is stable, so ties keep design order. Bottom sorts by Top descending, so the
  // lowest-designed child takes the bottom edge first; Right sorts by Left descending in the same
  // way.
  std::stable_sort(shown.begin(), shown.end(), [](const Component* a, const Component* b) {
    if (AlignOrder(a->Alignment) != AlignOrder(b->Alignment)) {
      return AlignOrder(a->Alignment) < AlignOrder(b->Alignment);
    }
    switch (a->Alignment) {
      case Align::Top:
        return a->Top < b->Top;
      case Align::Bottom:
        return a->Top > b->Top;
      case Align::Left:
        return a->Left < b->Left;
      case Align::Right:
        return a->Left > b->Left;
      default:
        return false;
    }
  });
  // Example, 800 by 600: a Top child of height 50 gets y 0 to 50, leaving y 50 with height 550. A
  // Bottom child of height 30 then gets y 570, leaving height 520, and a Client child fills y 50
  // to 570.
  Rect free{0, 0, width, height};
  std::vector<std::pair<const Component*, Rect>> placed;
  for (const Component* child : shown) {
    Rect box{child->Left, child->Top, child->Width, child->Height};
    switch (child->Alignment) {
      case Align::Top:
        box = {free.left, free.top, free.width, child->Height};
        free.top += child->Height;
        free.height -= child->Height;
        break;
      case Align::Bottom:
        box = {free.left, free.top + free.height - child->Height, free.width, child->Height};
        free.height -= child->Height;
        break;
      case Align::Left:
        box = {free.left, free.top, child->Width, free.height};
        free.left += child->Width;
        free.width -= child->Width;
        break;
      case Align::Right:
        box = {free.left + free.width - child->Width, free.top, child->Width, free.height};
        free.width -= child->Width;
        break;
      case Align::Client:
        box = free;
        break;
      case Align::None:
        break;
    }
    // When aligned children need more than the space left, the free sizes go negative. Only the
    // box is clamped, to 0.
    box.width = std::max(box.width, 0);
    box.height = std::max(box.height, 0);
    placed.emplace_back(child, box);
  }
  return placed;
}

}  // namespace

namespace {

// Components whose state the browser changes and posts back.
bool TakesInput(const Component& component) {
  // Only these types are recorded as inputs while rendering. A type missing from this list is
  // never refreshed by NoteShownInputs.
  return dynamic_cast<const Edit*>(&component) || dynamic_cast<const TimeEdit*>(&component) ||
         dynamic_cast<const CheckBox*>(&component) || dynamic_cast<const RadioGroup*>(&component) ||
         dynamic_cast<const ComboBox*>(&component) ||
         dynamic_cast<const DateSelector*>(&component) ||
         dynamic_cast<const CheckList*>(&component);
}

}  // namespace

struct Page::Rendering {
  struct Span {
    const Component* component = nullptr;
    // `place` is the component's Place index; `begin` and `end` are byte offsets into `html`.
    size_t place = 0;
    size_t begin = 0;
    size_t end = 0;
    std::vector<size_t> children;
    bool Shows() const { return end > begin; }  // a timer renders no markup
  };
  std::string html;          // the page's element, #__page
  std::vector<Span> spans;   // each rendered component's markup within `html`
  std::vector<size_t> top;   // the spans of the page's own children
  std::vector<size_t> open;  // the spans being rendered, innermost last
  std::vector<std::pair<std::string, int>> timers;
  std::vector<std::pair<const Component*, Rect>> inputs;  // where the inputs lie

  std::string_view Markup(size_t begin, size_t end) const {
    return std::string_view(html).substr(begin, end - begin);
  }
  std::string_view Markup(const Span& span) const { return Markup(span.begin, span.end); }
  ShownParts Parts(size_t places) const;
};

// The root is an unnamed Region built through the same factory, so the layout's "font" is
// configured by it. Index numbers only the root's descendants, so the root itself has no place of
// its own.
Page::Page(Session& owner, const std::string& layoutFile) : owner_(owner) {
  const auto layout = LoadLayout(layoutFile);
  className_ = layout->value("class", std::string());
  Title = layout->value("title", std::string());
  Width = layout->value("width", 800);
  Height = layout->value("height", 600);
  nlohmann::json rootEntry = {{"type", "Region"}, {"name", ""}};
  if (layout->contains("font")) rootEntry["font"] = (*layout)["font"];
  root_ = CreateComponent(rootEntry);
  Font = root_->Font;
  for (const auto& entry : layout->value("components", nlohmann::json::array())) {
    root_->Add(CreateComponent(entry));
  }
  Index(*root_);
}

Page::~Page() = default;

void Page::Index(Component& component) {
  for (const auto& child : component.Children()) {
    components_[child->Name()] = child.get();
    // Places are handed out depth first, parents before children, starting at 1 because the size
    // is read before the insert. With duplicate names the later component wins in components_, but
    // both still get places.
    places_.emplace(child.get(), Place{places_.size() + 1, TakesInput(*child)});
    Index(*child);
  }
}

Component* Page::FindComponent(const std::string& name) const {
  const auto found = components_.find(name);
  return found == components_.end() ? nullptr : found->second;
}

void Page::Bind(const std::string& handlerName, Handler handler) {
  handlers_[handlerName] = std::move(handler);
}

void Page::ShowForm(std::unique_ptr<Page> next) {
  owner_.ShowPage(std::move(next));
}

// Notes where each component's markup lies, to tell later which components changed.
void Page::RenderChildren(RenderContext& context, const Component& parent, int width, int height) {
  // Each span is pushed before its component renders and the open stack records the nesting. A
  // component that renders its own children through this method therefore files them under its own
  // span. This needs rendering_ set, so it only works inside RenderPage; `at` throws for a
  // component that was not indexed at construction.
  for (const auto& [child, box] : Arrange(parent, width, height)) {
    auto& spans = rendering_->spans;
    const size_t span = spans.size();
    const Place& place = places_.at(child);
    spans.push_back({child, place.index, context.out.size(), 0, {}});
    (rendering_->open.empty() ? rendering_->top : spans[rendering_->open.back()].children)
        .push_back(span);
    rendering_->open.push_back(span);
    if (place.input) rendering_->inputs.emplace_back(child, box);
    child->Render(context, box);
    rendering_->open.pop_back();
    // The end is set after rendering. If it equals the beginning, the component wrote nothing and
    // counts as not showing.
    spans[span].end = context.out.size();
  }
}

namespace {

// Combines hashes so that order matters: the same values in another order give a different result.
size_t Mix(size_t seed, size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

size_t MarkupHash(std::string_view markup) {
  return std::hash<std::string_view>()(markup);
}

constexpr size_t kNoChildren = 0x51ed270b27b5ed55ull;

}  // namespace

// What the browser's view keeps of each component, computed from the innermost out so that every
// byte is read once: a hash of its markup without its children's (`shell`), of its children
// (`children`), and of both together (`html`). The page itself is place 0: its size goes with
// every answer, so only its children count.
Page::ShownParts Page::Rendering::Parts(size_t places) const {
  // One entry per place plus place 0 for the page.
  ShownParts parts(places + 1);
  const auto childrenOf = [&](const std::vector<size_t>& children, ShownPart& part) {
    part.children = kNoChildren;
    for (const size_t child : children) {
      if (!spans[child].Shows()) continue;
      part.children = Mix(part.children, spans[child].place);
      part.html = Mix(part.html, parts[spans[child].place].html);
    }
  };
  // Spans are walked from last to first. Children are pushed after their parent, so every child's
  // `html` is complete before its parent mixes it in.
  for (size_t i = spans.size(); i-- > 0;) {
    const Span& span = spans[i];
    if (!span.Shows()) continue;
    ShownPart& part = parts[span.place];
    part.shows = true;
    size_t at = span.begin;
    // The shell hashes only the gaps between children. For a parent spanning [0,100) with one
    // child at [20,60), it mixes the hashes of [0,20) and [60,100).
    for (const size_t child : span.children) {
      part.shell = Mix(part.shell, MarkupHash(Markup(at, spans[child].begin)));
      at = spans[child].end;
    }
    part.shell = Mix(part.shell, MarkupHash(Markup(at, span.end)));
    part.html = part.shell;
    // `children` mixes the places of the children that show, so a child that appears, disappears
    // or moves changes it even when every markup stays the same.
    childrenOf(span.children, part);
  }
  // Place 0 has no markup of its own, so its shell stays 0 and only its children are compared.
  parts[0].shows = true;
  childrenOf(top, parts[0]);
  return parts;
}

Page::Rendering Page::RenderPage() {
  Rendering rendering;
  rendering_ = &rendering;
  std::string& out = rendering.html;
  out.reserve(16384);
  out += "<div id=\"__page\" style=\"width:" + std::to_string(Width) +
         "px;height:" + std::to_string(Height) + "px\">";
  RenderContext context{*this, out};
  // rendering_ is cleared on both paths, so it never points at this local once the function has
  // left.
  try {
    RenderChildren(context, *root_, Width, Height);
  } catch (...) {
    rendering_ = nullptr;
    throw;
  }
  rendering_ = nullptr;
  out += "</div>";
  return rendering;
}

// Outside a rendering the timer is dropped.
void Page::AddTimer(const std::string& name, int interval) {
  if (rendering_) rendering_->timers.emplace_back(name, interval);
}

namespace {

// The page's own JSON, written as JavaScript string literals that are also JSON strings and may
// stand inside a <script> element.
std::string TimersJson(const std::vector<std::pair<std::string, int>>& timers) {
  std::string json = "{";
  for (const auto& [name, interval] : timers) {
    json += (json.size() > 1 ? "," : "") + JsString(name) + ":" + std::to_string(interval);
  }
  return json + "}";
}

std::string TextsJson(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (const std::string& text : texts) json += (json.size() > 1 ? "," : "") + JsString(text);
  return json + "]";
}

}  // namespace

std::string Page::BootScript(const Rendering& rendering,
                             const std::vector<std::string>& alerts) const {
  return "<script>boot({\"alerts\":" + TextsJson(alerts) +
         ",\"timers\":" + TimersJson(rendering.timers) + "});</script>";
}

std::string Page::Render(const std::vector<std::string>& alerts) {
  // A start page of a visit resumes the session that the tab keeps, unless it carries start
  // parameters (a direct link), which always start afresh.
  const bool resume = owner_.Id().empty() && owner_.StartParameters().empty();
  // A new token on every render.
  token_ = RandomToken();
  const Rendering rendering = RenderPage();
  // The whole document now counts as the browser's view, so the next RenderInPlace compares
  // against it.
  Show(rendering, rendering.Parts(places_.size()));
  std::string out;
  out.reserve(rendering.html.size() + 8192);
  out +=
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\">"
      "<title>" +
      HtmlEscape(Title) + "</title><style>" + kStyle + "</style><script>" + PageScript() +
      "start(" + (resume ? "true" : "false") + ");</script></head><body class=\"c-busy\"";
  if (Font.color) out += " style=\"color:" + CssColor(*Font.color) + "\"";
  out +=
      "><form id=\"f\" method=\"post\" action=\"/\" accept-charset=\"utf-8\" "
      "onsubmit=\"return false\"><input type=\"hidden\" name=\"__page\" value=\"" +
      token_ +
      "\"><input type=\"hidden\" name=\"__event\" value=\"\"><input type=\"hidden\" "
      "name=\"__session\" value=\"" +
      HtmlEscape(owner_.Id()) + "\">";
  // Only while the session has no id yet.
  if (owner_.Id().empty()) {
    out += "<input type=\"hidden\" name=\"__start\" value=\"" + HtmlEscape(owner_.StartQuery()) +
           "\">";
  }
  out += rendering.html + "</form>" + BootScript(rendering, alerts) + "</body></html>";
  return out;
}

void Page::ChangedParts(const Rendering& rendering, size_t place,
                        const std::vector<size_t>& children, const ShownParts& now,
                        std::vector<size_t>& changed) const {
  const ShownPart& part = now[place];
  const ShownPart& before = (*shown_)[place];
  // Unchanged markup: nothing in this subtree is sent.
  if (before.shows && before.html == part.html) return;
  // Newly shown, own markup changed, or a different set of children: the whole component is sent.
  // Only its descendants differ otherwise, so the walk goes down to find them.
  if (!before.shows || before.shell != part.shell || before.children != part.children) {
    changed.push_back(place);
    return;
  }
  for (const size_t child : children) {
    const auto& span = rendering.spans[child];
    if (span.Shows()) ChangedParts(rendering, span.place, span.children, now, changed);
  }
}

std::string Page::RenderInPlace(const std::vector<std::string>& alerts, bool whole) {
  token_ = RandomToken();
  const Rendering rendering = RenderPage();
  ShownParts now = rendering.Parts(places_.size());
  std::vector<size_t> changed;
  if (!whole && shown_) ChangedParts(rendering, 0, rendering.top, now, changed);
  // The page's place 0 can only be reported when its set of shown children changed, and that case
  // sends the whole page.
  whole = whole || !shown_ || (!changed.empty() && changed.front() == 0);
  std::string answer;
  // Only a size hint; JSON escaping makes the markup grow.
  answer.reserve(256 + (whole ? rendering.html.size() + rendering.html.size() / 8 : 1024));
  answer += "{\"page\":" + JsString(token_) + ",\"session\":" + JsString(owner_.Id()) +
            ",\"title\":" + JsString(Title) + ",\"width\":" + std::to_string(Width) +
            ",\"height\":" + std::to_string(Height) +
            ",\"color\":" + JsString(Font.color ? CssColor(*Font.color) : std::string()) +
            ",\"timers\":" + TimersJson(rendering.timers) + ",\"alerts\":" + TextsJson(alerts);
  if (whole) {
    answer += ",\"whole\":" + JsString(rendering.html) + "}";
  } else {
    answer += ",\"parts\":[";
    bool first = true;
    for (const auto& span : rendering.spans) {
      // Parts are written in render order. When nothing changed, "parts" is empty but the token,
      // timers and alerts are still sent.
      if (std::find(changed.begin(), changed.end(), span.place) == changed.end()) continue;
      answer += std::string(first ? "" : ",") + "[" + JsString(span.component->Name()) + "," +
                JsString(rendering.Markup(span)) + "]";
      first = false;
    }
    answer += "]}";
  }
  // The view is stored only after the answer is fully built.
  Show(rendering, std::move(now));
  return answer;
}

void Page::AssumeShown() {
  const Rendering rendering = RenderPage();
  // Unlike Render, the token is left as it was.
  Show(rendering, rendering.Parts(places_.size()));
}

void Page::Show(const Rendering& rendering, ShownParts parts) {
  shown_ = std::move(parts);
  shownInputs_ = rendering.inputs;
}

// The browser shows its usable inputs as posted, which the page now holds; everything else as
// the last answer left it (an attachment answer shows nothing new). Inputs have no children, so
// each renders alone where it lay.
void Page::NoteShownInputs() {
  // The boxes are the ones from the last answer, and the values are the ones just applied. When a
  // handler leaves an input as posted, its markup matches this hash and the input is not sent
  // again.
  for (const auto& [component, box] : shownInputs_) {
    if (!component->Usable()) continue;
    std::string markup;
    RenderContext context{*this, markup};
    component->Render(context, box);
    ShownPart& part = (*shown_)[places_.at(component).index];
    part.shows = true;
    // These match what Parts computes for a span with no children: the shell mixes one stretch
    // into 0, and `children` stays kNoChildren. Ancestors keep their old `html` hash, so
    // ChangedParts walks down to this input and does not resend them.
    part.shell = Mix(0, MarkupHash(markup));
    part.html = part.shell;
    part.children = kNoChildren;
  }
}

namespace {

// The components that are showing and enabled, parents included, found in one walk.
void CollectUsable(Component& parent, std::vector<Component*>& usable) {
  for (const auto& child : parent.Children()) {
    // A hidden or disabled component is skipped together with its whole subtree.
    if (!child->Visible || !child->Enabled) continue;
    usable.push_back(child.get());
    CollectUsable(*child, usable);
  }
}

}  // namespace

void Page::HandlePost(const FormValues& values, bool inPlace) {
  std::vector<Component*> inputs;
  inputs.reserve(components_.size());
  // The number of components is an upper bound on how many are usable.
  CollectUsable(*root_, inputs);
  // Two passes: an InputError from any input is thrown before any input has changed.
  for (const Component* input : inputs) input->CheckInput(values);
  for (Component* input : inputs) input->ApplyInput(values);
  if (inPlace && shown_) NoteShownInputs();
  const auto event = values.find("__event");
  // The event runs after the inputs are applied, so its handler sees the posted values.
  if (event != values.end()) RunEvent(event->second);
}

void Page::RunEvent(const std::string& eventField) {
  // The text before the first dot names the component and the rest is passed to it; e.g. "List1.3"
  // gives "List1" and "3", and a field with no dot passes an empty view. An unknown or unusable
  // component, or one whose TakeEvent declines, is ignored. A bound name that has no handler
  // throws logic_error.
  const size_t dot = eventField.find('.');
  Component* component = FindComponent(eventField.substr(0, dot));
  if (!component || !component->Usable()) return;
  const auto event = component->TakeEvent(
      dot == std::string::npos ? std::string_view() : std::string_view(eventField).substr(dot + 1));
  if (!event) return;
  const std::string handlerName = component->Binding(event->name);
  const auto handler = handlers_.find(handlerName);
  if (handler == handlers_.end()) {
    throw std::logic_error("Page " + className_ + " has no handler " + handlerName + ".");
  }
  handler->second(*event);
}

const MediaPlayer* Page::PlayerForToken(const std::string& token) const {
  for (const auto& [name, component] : components_) {
    const auto* player = dynamic_cast<const MediaPlayer*>(component);
    // An empty token never matches, and a player that is not showing is never returned.
    if (player && !token.empty() && player->MediaToken() == token && player->Showing()) {
      return player;
    }
  }
  return nullptr;
}

void Page::RunTagHandler(const Component& component, HtmlTag& tag) {
  // With no handler under the bound name, the tag is left as it was. The event holds a pointer to
  // the caller's tag, which is only valid during the call.
  const auto handler = handlers_.find(component.Binding("OnHTMLTag"));
  if (handler == handlers_.end()) return;
  Event event;
  event.sender = component.Name();
  event.name = "OnHTMLTag";
  event.tag = &tag;
  handler->second(event);
}

}  // namespace web
