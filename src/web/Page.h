#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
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
  // The whole document: the page, its hidden fields (`__page`, `__event`, `__session`, and
  // `__start` on the start page of a session yet to start) and its script, which shows
  // `alerts` once loaded and runs the enabled timers.
  std::string Render(const std::vector<std::string>& alerts);
  // The answer to an event that the page's script posted, as JSON: the new token, the session
  // id, the title, size and colour of the page, its enabled timers, `alerts`, and either the
  // whole page (`whole`; for a page the browser does not show yet, or when `whole` is asked
  // for) or the components that changed since the browser's view (`parts`, [id, html] each).
  std::string RenderInPlace(const std::vector<std::string>& alerts, bool whole);
  // The browser shows this page as it stands: a fresh session's page stands in for the start
  // page that started it.
  void AssumeShown();

  // One posted request of this page: the values of its usable inputs, then the event. A value
  // that a component cannot take throws InputError before anything changes. `inPlace`: the
  // answer will say what changed, so the browser's view with the posted values is noted first.
  void HandlePost(const FormValues& values, bool inPlace = false);

  // A timer that the page being rendered runs, `interval` milliseconds after it is shown.
  void AddTimer(const std::string& name, int interval);

  // The player of this page that plays under `token`, when it is showing.
  const MediaPlayer* PlayerForToken(const std::string& token) const;

  void RunTagHandler(const Component& component, HtmlTag& tag);
  void RenderChildren(RenderContext& context, const Component& parent, int width, int height);

 protected:
  void Bind(const std::string& handlerName, Handler handler);

 private:
  // What one rendering showed of a component, to tell which components an event changed.
  struct ShownPart {
    bool shows = false;   // rendered at all
    size_t html = 0;      // hash of its markup
    size_t shell = 0;     // ... without its children's
    size_t children = 0;  // ... of which children it shows
  };
  // By the component's place in the page (PlaceOf); the page itself is place 0.
  using ShownParts = std::vector<ShownPart>;
  struct Rendering;

  void Index(Component& component);
  void RunEvent(const std::string& eventField);
  Rendering RenderPage();
  std::string BootScript(const Rendering& rendering, const std::vector<std::string>& alerts) const;
  void NoteShownInputs();
  void Show(const Rendering& rendering, ShownParts parts);
  void ChangedParts(const Rendering& rendering, size_t place, const std::vector<size_t>& children,
                    const ShownParts& now, std::vector<size_t>& changed) const;

  Session& owner_;
  std::string className_;
  std::string token_;
  std::unique_ptr<Component> root_;
  std::map<std::string, Component*> components_;
  struct Place {
    size_t index = 0;    // from 1; 0 is the page itself
    bool input = false;  // the browser changes its state and posts it back
  };
  std::unordered_map<const Component*, Place> places_;
  std::map<std::string, Handler> handlers_;
  std::optional<ShownParts> shown_;  // the browser's view as of the last answer with the page
  std::vector<std::pair<const Component*, Rect>> shownInputs_;  // and where its inputs lay
  Rendering* rendering_ = nullptr;                              // while one is under way
};

}  // namespace web
