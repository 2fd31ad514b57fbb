#include "web/Page.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "web/Edits.h"
#include "web/Layout.h"
#include "web/Lists.h"
#include "web/Media.h"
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
    ".c-busy,.c-busy *{cursor:wait!important}";

// The page's script posts each event in the background and applies the answer in place: the
// components that changed, or the whole page. The page is busy (clicks do nothing, a wait
// cursor shows) from the moment a request goes out until its answer is applied; a timer tick
// that finds it busy goes out once it is free again, one pending tick per timer. A layout's
// click script may lift the lock (ReleaseLock) and post without it (GActivateLock=false). The
// session id travels in the form and in the tab's sessionStorage, so that a reload of the tab
// resumes its session while a new tab starts at the login page. An answer that is no page
// (time-out, logout, errors) replaces the document; an attachment is saved under its name.
constexpr const char* kScript =
    "var busy=true,queued={},timers={},GActivateLock=true;"
    "function F(){return document.getElementById('f');}"
    "function setBusy(b){busy=b;document.body.classList.toggle('c-busy',b);}"
    "function ReleaseLock(){setBusy(false);}"
    "function whenFree(){setBusy(false);var n=Object.keys(queued)[0];"
    "if(n){delete queued[n];ev(n);}}"
    "function fire(n){delete timers[n];if(busy)queued[n]=1;else ev(n);}"
    "function arm(t){var n;for(n in timers)if(!(n in t)){clearTimeout(timers[n]);delete timers[n];}"
    "for(n in queued)if(!(n in t))delete queued[n];"
    "for(n in t){clearTimeout(timers[n]);timers[n]=setTimeout(fire,t[n],n);}}"
    "function alerts(a){a.forEach(function(m){alert(m);});}"
    "function keep(s){F().elements['__session'].value=s;"
    "if(s)sessionStorage.setItem('__session',s);}"
    "function boot(s){var "
    "k=sessionStorage.getItem('__session');keep(F().elements['__session'].value);"
    "if(s.resume&&k){post(new URLSearchParams({__session:k}));return;}"
    "arm(s.timers);setBusy(false);addEventListener('load',function(){alerts(s.alerts);});}"
    "function ev(n){if(busy)return false;var f=F();"
    "document.querySelectorAll('[data-list]').forEach(function(l){var t=[],"
    "c=l.querySelectorAll('input[type=checkbox]');"
    "for(var i=0;i<c.length;i++)if(c[i].checked)t.push(c[i].value);"
    "l.querySelector('input[type=hidden]').value=t.join(',');});"
    "if(GActivateLock)setBusy(true);GActivateLock=true;f.elements['__event'].value=n;"
    "post(new URLSearchParams(new FormData(f)));return false;}"
    "function post(b){fetch('/',{method:'POST',headers:{'X-In-Place':'1'},body:b,"
    "credentials:'same-origin'}).then(answer).catch(whenFree);}"
    "function answer(r){if(r.headers.get('X-Session-End'))sessionStorage.removeItem('__session');"
    "var d=r.headers.get('Content-Disposition')||'',t=r.headers.get('Content-Type')||'';"
    "if(/^attachment/.test(d))return r.blob().then(function(b){save(b,fileName(d));whenFree();});"
    "if(t.indexOf('application/json')==0)return r.json().then(apply);"
    "return r.text().then(function(h){arm({});document.open();document.write(h);"
    "document.close();});}"
    "function fileName(d){var m=/filename\\*=UTF-8''([^;]*)/.exec(d);"
    "if(m)return decodeURIComponent(m[1]);m=/filename=\"([^\"]*)\"/.exec(d);"
    "return m?m[1]:'download';}"
    "function save(b,n){var a=document.createElement('a');a.href=URL.createObjectURL(b);"
    "a.download=n;document.body.appendChild(a);a.click();a.remove();"
    "setTimeout(URL.revokeObjectURL,60000,a.href);}"
    "function apply(a){var f=F(),p;f.elements['__page'].value=a.page;keep(a.session);"
    "document.title=a.title;if('whole' in a){document.getElementById('__page').outerHTML=a.whole;"
    "document.body.style.color=a.color;scrollTo(0,0);}"
    "else a.parts.forEach(function(x){document.getElementById(x[0]).outerHTML=x[1];});"
    "p=document.getElementById('__page');p.style.width=a.width+'px';p.style.height=a.height+'px';"
    "arm(a.timers);alerts(a.alerts);whenFree();}"
    "function key(e,n){if(e.key!=='Enter')return true;if(n)ev(n);return false;}";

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
  std::vector<const Component*> shown;
  for (const auto& child : parent.Children()) {
    if (child->Visible) shown.push_back(child.get());
  }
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
  return dynamic_cast<const Edit*>(&component) || dynamic_cast<const TimeEdit*>(&component) ||
         dynamic_cast<const CheckBox*>(&component) || dynamic_cast<const RadioGroup*>(&component) ||
         dynamic_cast<const ComboBox*>(&component) ||
         dynamic_cast<const DateSelector*>(&component) ||
         dynamic_cast<const CheckList*>(&component);
}

}  // namespace

struct Page::Rendering {
  struct Span {
    std::string name;
    size_t begin = 0;
    size_t end = 0;
    std::vector<size_t> children;
  };
  std::string html;          // the page's element, #__page
  std::vector<Span> spans;   // each rendered component's markup within `html`
  std::vector<size_t> top;   // the spans of the page's own children
  std::vector<size_t> open;  // the spans being rendered, innermost last
  std::vector<std::pair<std::string, int>> timers;
  std::vector<std::pair<const Component*, Rect>> inputs;  // where the inputs lie

  std::string Markup(const Span& span) const {
    return html.substr(span.begin, span.end - span.begin);
  }
  ShownPart Part(const Span& span) const;
  ShownParts Parts() const;
};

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
  for (const auto& [child, box] : Arrange(parent, width, height)) {
    auto& spans = rendering_->spans;
    const size_t span = spans.size();
    spans.push_back({child->Name(), context.out.size(), 0, {}});
    (rendering_->open.empty() ? rendering_->top : spans[rendering_->open.back()].children)
        .push_back(span);
    rendering_->open.push_back(span);
    if (TakesInput(*child)) rendering_->inputs.emplace_back(child, box);
    child->Render(context, box);
    rendering_->open.pop_back();
    spans[span].end = context.out.size();
  }
}

// A component that renders no markup (a timer) is nobody's child.
Page::ShownPart Page::Rendering::Part(const Span& span) const {
  const std::hash<std::string_view> hash;
  const std::string_view markup(html.data() + span.begin, span.end - span.begin);
  ShownPart part;
  part.html = hash(markup);
  std::string shell;
  size_t at = span.begin;
  for (const size_t child : span.children) {
    shell.append(html, at, spans[child].begin - at);
    at = spans[child].end;
    if (spans[child].end > spans[child].begin) part.children.push_back(spans[child].name);
  }
  shell.append(html, at, span.end - at);
  part.shell = hash(shell);
  return part;
}

// The page itself is the part named "": its size goes with every answer, so only its children
// count.
Page::ShownParts Page::Rendering::Parts() const {
  ShownParts parts;
  for (const Span& span : spans) {
    if (span.end > span.begin) parts[span.name] = Part(span);
  }
  ShownPart& page = parts[""];
  for (const size_t child : top) {
    if (spans[child].end > spans[child].begin) page.children.push_back(spans[child].name);
  }
  page.html = std::hash<std::string_view>()(html);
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

void Page::AddTimer(const std::string& name, int interval) {
  if (rendering_) rendering_->timers.emplace_back(name, interval);
}

namespace {

nlohmann::json TimersJson(const std::vector<std::pair<std::string, int>>& timers) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [name, interval] : timers) json[name] = interval;
  return json;
}

// JSON text that may stand inside a <script> element.
std::string ScriptJson(const nlohmann::json& json) {
  std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) out += c == '<' ? std::string("\\u003c") : std::string(1, c);
  return out;
}

}  // namespace

// A start page of a visit resumes the session that the tab keeps, unless it carries start
// parameters (a direct link), which always start afresh.
std::string Page::BootScript(const Rendering& rendering,
                             const std::vector<std::string>& alerts) const {
  const nlohmann::json state = {
      {"timers", TimersJson(rendering.timers)},
      {"alerts", alerts},
      {"resume", owner_.Id().empty() && owner_.StartParameters().empty()}};
  return "<script>boot(" + ScriptJson(state) + ");</script>";
}

std::string Page::Render(const std::vector<std::string>& alerts) {
  token_ = RandomToken();
  const Rendering rendering = RenderPage();
  Show(rendering, rendering.Parts());
  std::string out;
  out.reserve(rendering.html.size() + 8192);
  out +=
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\">"
      "<title>" +
      HtmlEscape(Title) + "</title><style>" + kStyle + "</style><script>" + kScript +
      "</script></head><body class=\"c-busy\"";
  if (Font.color) out += " style=\"color:" + CssColor(*Font.color) + "\"";
  out +=
      "><form id=\"f\" method=\"post\" action=\"/\" accept-charset=\"utf-8\" "
      "onsubmit=\"return false\"><input type=\"hidden\" name=\"__page\" value=\"" +
      token_ +
      "\"><input type=\"hidden\" name=\"__event\" value=\"\"><input type=\"hidden\" "
      "name=\"__session\" value=\"" +
      HtmlEscape(owner_.Id()) + "\">";
  if (owner_.Id().empty()) {
    out += "<input type=\"hidden\" name=\"__start\" value=\"" + HtmlEscape(owner_.StartQuery()) +
           "\">";
  }
  out += rendering.html + "</form>" + BootScript(rendering, alerts) + "</body></html>";
  return out;
}

void Page::ChangedParts(const std::string& name, const ShownParts& now,
                        std::vector<std::string>& changed) const {
  const ShownPart& part = now.at(name);
  const auto before = shown_->find(name);
  if (before != shown_->end() && before->second.html == part.html) return;
  if (before == shown_->end() || before->second.shell != part.shell ||
      before->second.children != part.children) {
    changed.push_back(name);
    return;
  }
  for (const std::string& child : part.children) ChangedParts(child, now, changed);
}

std::string Page::RenderInPlace(const std::vector<std::string>& alerts, bool whole) {
  token_ = RandomToken();
  const Rendering rendering = RenderPage();
  ShownParts now = rendering.Parts();
  std::vector<std::string> changed;
  if (!whole && shown_) ChangedParts("", now, changed);
  whole = whole || !shown_ || (!changed.empty() && changed.front().empty());
  nlohmann::json answer = {{"page", token_},
                           {"session", owner_.Id()},
                           {"title", Title},
                           {"width", Width},
                           {"height", Height},
                           {"color", Font.color ? CssColor(*Font.color) : std::string()},
                           {"timers", TimersJson(rendering.timers)},
                           {"alerts", alerts}};
  if (whole) {
    answer["whole"] = rendering.html;
  } else {
    nlohmann::json parts = nlohmann::json::array();
    for (const auto& span : rendering.spans) {
      if (std::find(changed.begin(), changed.end(), span.name) != changed.end()) {
        parts.push_back({span.name, rendering.Markup(span)});
      }
    }
    answer["parts"] = std::move(parts);
  }
  Show(rendering, std::move(now));
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Page::AssumeShown() {
  const Rendering rendering = RenderPage();
  Show(rendering, rendering.Parts());
}

void Page::Show(const Rendering& rendering, ShownParts parts) {
  shown_ = std::move(parts);
  shownInputs_ = rendering.inputs;
}

// The browser shows its usable inputs as posted, which the page now holds; everything else as
// the last answer left it (an attachment answer shows nothing new). Inputs have no children, so
// each renders alone where it lay.
void Page::NoteShownInputs() {
  const std::hash<std::string_view> hash;
  for (const auto& [component, box] : shownInputs_) {
    if (!component->Usable()) continue;
    std::string markup;
    RenderContext context{*this, markup};
    component->Render(context, box);
    const size_t html = hash(markup);
    (*shown_)[component->Name()] = {html, html, {}};
  }
}

void Page::HandlePost(const FormValues& values, bool inPlace) {
  std::vector<Component*> inputs;
  for (const auto& [name, component] : components_) {
    if (component->Usable()) inputs.push_back(component);
  }
  for (const Component* input : inputs) input->CheckInput(values);
  for (Component* input : inputs) input->ApplyInput(values);
  if (inPlace && shown_) NoteShownInputs();
  const auto event = values.find("__event");
  if (event != values.end()) RunEvent(event->second);
}

void Page::RunEvent(const std::string& eventField) {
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
    if (player && !token.empty() && player->MediaToken() == token && player->Showing()) {
      return player;
    }
  }
  return nullptr;
}

void Page::RunTagHandler(const Component& component, HtmlTag& tag) {
  const auto handler = handlers_.find(component.Binding("OnHTMLTag"));
  if (handler == handlers_.end()) return;
  Event event;
  event.sender = component.Name();
  event.name = "OnHTMLTag";
  event.tag = &tag;
  handler->second(event);
}

}  // namespace web
