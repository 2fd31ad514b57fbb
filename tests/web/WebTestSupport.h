#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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
// The alerts that a page (a whole document or an answer in place) shows.
std::vector<std::string> PageAlerts(const std::string& page);
// The value of a hidden field of a rendered page; empty when it has none.
std::string HiddenField(const std::string& html, const std::string& name);

// The text, password and hidden fields that a browser posts from a rendered page as it stands
// (named, not disabled), with their values as written.
web::FormValues PostedFields(const std::string& html);

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  // The value of a header (names match in any case); empty when it is absent.
  std::string get_header_value(std::string_view name) const;
  std::vector<std::string> header_values(std::string_view name) const;  // each one's value
  bool has_header(std::string_view name) const;
};
using Result = std::optional<Response>;

// A TCP connection to 127.0.0.1 that sends raw bytes; reads give up after 10 seconds.
class Connection {
 public:
  explicit Connection(int port);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Send(std::string_view bytes);
  // Reads one answer; nullopt when the connection ends or stays silent before it is complete.
  // The answer to a HEAD request has no body, whatever its Content-Length says.
  Result Receive(bool head = false);
  // True when the server has closed the connection (read end of stream or reset).
  bool ClosedByServer();

 private:
  int socket_;
  std::string pending_;
};

// One request on a connection of its own, which then closes.
Result Fetch(int port, const std::string& method, const std::string& target,
             const Headers& headers = {}, const std::string& body = {});
std::string UrlEncode(std::string_view text);

// One browser tab on 127.0.0.1: the browser's cookies as a browser keeps them, and the session
// id, start parameters and page token of the page it shows, which it posts as the page's form
// does. In place, it asks for the answers that the page's script asks for.
class Browser {
 public:
  explicit Browser(int port) : port_(port) {}
  Result Get(const std::string& path, Headers headers = {});
  // Posts the event with the fields of the page last seen, plus `fields`.
  Result Post(const std::string& event,
              const std::vector<std::pair<std::string, std::string>>& fields = {});
  Result PostWithToken(const std::string& token, const std::string& event);
  // Posts exactly `body`, with the key cookie.
  Result PostBody(const std::string& body);

  const std::string& Key() const { return key_; }
  // The other cookies that the browser holds, by name.
  std::map<std::string, std::string>& Cookies() { return cookies_; }
  void SetKey(const std::string& key) { key_ = key; }
  const std::string& SessionId() const { return session_; }
  void SetSessionId(const std::string& id) { session_ = id; }
  const std::string& LastToken() const { return token_; }
  void SetInPlace(bool inPlace) { inPlace_ = inPlace; }
  // Sent with every later request, as a browser sends its own headers (Sec-Fetch-Site).
  void AddHeader(const std::string& name, const std::string& value) {
    headers_.emplace_back(name, value);
  }

 private:
  std::string FormFields(const std::string& token, const std::string& event) const;
  void Remember(const Result& result);
  void KeepCookies(const Response& response);
  std::string CookieHeader() const;
  int port_;
  bool inPlace_ = false;
  Headers headers_;
  std::string key_;
  std::map<std::string, std::string> cookies_;
  std::string session_;
  std::string start_;
  std::string token_;
};

}  // namespace webtest
