#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "web/Component.h"

namespace web {

class Session;
class MediaPlayer;

using Handler = std::function<void(const Event&)>;

// The content type of a rendered page.
inline constexpr const char* kPageContentType = "text/html; charset=utf-8";

// A server-side page built from its layout in forms/: its components keep their state between
// requests, and the page's code handles their events through the handler names that the layout
// binds. A page belongs to the session that it was created for.
class Page {
 public:
  Page(Session& owner, const std::string& layoutFile);
  virtual ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  const std::string& ClassName() const { return className_; }
  Session& Owner() const { return owner_; }

  std::string Title;
  int Width = 0;
  int Height = 0;
  FontStyle Font;

  Component* FindComponent(const std::string& name) const;
  template <class T>
  T& Find(const std::string& name) const {
    T* found = dynamic_cast<T*>(FindComponent(name));
    if (!found) throw std::logic_error("Page " + className_ + " has no component " + name + ".");
    return *found;
  }

  // The page switch: the session's active page is released and `next` is shown.
  void ShowForm(std::unique_ptr<Page> next);

  // The token of the version that the browser shows; every rendering makes a new one.
  const std::string& Token() const { return token_; }
  std::string Render(const std::vector<std::string>& alerts);

  // One posted request of this page: the values of its usable inputs, then the event. A value
  // that a component cannot take throws InputError before anything changes. The field
  // "__request" names the request for an attachment answer (Session::SetRequestName).
  void HandlePost(const FormValues& values);

  // The player of this page that plays under `token`, when it is showing.
  const MediaPlayer* PlayerForToken(const std::string& token) const;

  void RunTagHandler(const Component& component, HtmlTag& tag);
  void RenderChildren(RenderContext& context, const Component& parent, int width, int height);

 protected:
  void Bind(const std::string& handlerName, Handler handler);

 private:
  void Index(Component& component);
  void RunEvent(const std::string& eventField);

  Session& owner_;
  std::string className_;
  std::string token_;
  std::unique_ptr<Component> root_;
  std::map<std::string, Component*> components_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace web
