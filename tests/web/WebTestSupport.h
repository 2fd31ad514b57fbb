#pragma once
#include <httplib.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "web/Chart.h"
#include "web/Grid.h"
#include "web/Page.h"
#include "web/Server.h"
#include "web/Session.h"

namespace webtest {

// A page with one component of every kind; its handlers write what they saw into `calls`.
class TestPage : public web::Page {
 public:
  explicit TestPage(web::Session& owner, std::vector<std::string>* calls = nullptr);

  // Runs while the page renders its player: lets a test see how renderings overlap.
  static inline std::function<void()> whileRendering;

  std::vector<std::string> ownCalls;
  std::vector<std::string>& calls;
  std::string fileToSend;
  std::string downloadName;
};

// A session without session object, for pages that do not reach the data module.
std::unique_ptr<web::Session> BareSession(std::vector<std::string> startParameters = {});

// The token of the page version in a rendered page.
std::string PageToken(const std::string& html);

// The text, password and hidden fields that a browser posts from a rendered page as it stands
// (named, not disabled), with their values as written.
web::FormValues PostedFields(const std::string& html);

// An HTTP client on 127.0.0.1 that keeps the session cookie as a browser does.
class Browser {
 public:
  explicit Browser(int port) : http_("127.0.0.1", port) {}
  httplib::Result Get(const std::string& path, httplib::Headers headers = {});
  // Posts the event with the token of the last page seen, plus `fields`.
  httplib::Result Post(const std::string& event,
                       const std::vector<std::pair<std::string, std::string>>& fields = {});
  httplib::Result PostWithToken(const std::string& token, const std::string& event);
  const std::string& Cookie() const { return cookie_; }
  void SetCookie(const std::string& cookie) { cookie_ = cookie; }
  const std::string& LastToken() const { return token_; }

 private:
  void Remember(const httplib::Result& result);
  httplib::Client http_;
  std::string cookie_;
  std::string token_;
};

}  // namespace webtest
