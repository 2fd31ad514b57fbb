#include "web/Page.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "web/Layout.h"
#include "web/Media.h"
#include "web/Random.h"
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

// The page is busy (clicks do nothing, a wait cursor shows) from the moment a request goes out
// until its answer arrives: a new page, or for an attachment the cookie QVANSWER naming the
// request, which the page watches for. A timer tick that finds the page busy goes out once it
// is free again. A layout's click script may lift the lock (ReleaseLock) and post without it
// (GActivateLock=false).
constexpr const char* kScript =
    "var busy=true,queued=null,watching=0,GActivateLock=true;"
    "function setBusy(b){busy=b;document.body.classList.toggle('c-busy',b);}"
    "function ReleaseLock(){clearInterval(watching);setBusy(false);}"
    "function whenFree(){ReleaseLock();var n=queued;queued=null;if(n)ev(n);}"
    "addEventListener('pageshow',whenFree);"
    "function watch(r){watching=setInterval(function(){"
    "if(document.cookie.split('; ').indexOf('QVANSWER='+r)<0)return;"
    "document.cookie='QVANSWER=; Path=/; Max-Age=0';whenFree();},200);}"
    "function ev(n){if(busy)return false;var f=document.getElementById('f'),r='';"
    "document.querySelectorAll('[data-list]').forEach(function(l){var t=[],"
    "c=l.querySelectorAll('input[type=checkbox]');"
    "for(var i=0;i<c.length;i++)if(c[i].checked)t.push(c[i].value);"
    "l.querySelector('input[type=hidden]').value=t.join(',');});"
    "if(GActivateLock){setBusy(true);"
    "r=Date.now().toString(36)+Math.random().toString(36).slice(2,8);watch(r);}"
    "GActivateLock=true;f.elements['__event'].value=n;f.elements['__request'].value=r;"
    "f.submit();return false;}"
    "function key(e,n){if(e.key!=='Enter')return true;if(n)ev(n);return false;}"
    "function tick(n,ms){addEventListener('load',function(){setTimeout(function(){"
    "if(busy)queued=n;else ev(n);},ms);});}";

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

void Page::RenderChildren(RenderContext& context, const Component& parent, int width, int height) {
  for (const auto& [child, box] : Arrange(parent, width, height)) child->Render(context, box);
}

std::string Page::Render(const std::vector<std::string>& alerts) {
  token_ = RandomToken();
  std::string out;
  out.reserve(16384);
  out += "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(Title) +
         "</title><style>" + kStyle + "</style><script>" + kScript +
         "</script></head><body class=\"c-busy\"";
  if (Font.color) out += " style=\"color:" + CssColor(*Font.color) + "\"";
  out +=
      "><form id=\"f\" method=\"post\" action=\"/\" accept-charset=\"utf-8\" "
      "onsubmit=\"return false\"><input type=\"hidden\" name=\"__page\" value=\"" +
      token_ +
      "\"><input type=\"hidden\" name=\"__event\" value=\"\"><input type=\"hidden\" "
      "name=\"__request\" value=\"\"><div id=\"__page\" style=\"width:" +
      std::to_string(Width) + "px;height:" + std::to_string(Height) + "px\">";
  RenderContext context{*this, out};
  RenderChildren(context, *root_, Width, Height);
  out += "</div></form>";
  if (!alerts.empty()) {
    out += "<script>addEventListener('load',function(){";
    for (const auto& text : alerts) out += "alert(" + JsString(text) + ");";
    out += "});</script>";
  }
  out += "</body></html>";
  return out;
}

void Page::HandlePost(const FormValues& values) {
  std::vector<Component*> inputs;
  for (const auto& [name, component] : components_) {
    if (component->Usable()) inputs.push_back(component);
  }
  const auto request = values.find("__request");
  owner_.SetRequestName(request == values.end() ? std::string() : request->second);
  for (const Component* input : inputs) input->CheckInput(values);
  for (Component* input : inputs) input->ApplyInput(values);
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
