#pragma once
#include <functional>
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
  Result Receive();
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

// An HTTP client on 127.0.0.1 that keeps the session cookie as a browser does.
class Browser {
 public:
  explicit Browser(int port) : port_(port) {}
  Result Get(const std::string& path, Headers headers = {});
  // Posts the event with the token of the last page seen, plus `fields`.
  Result Post(const std::string& event,
              const std::vector<std::pair<std::string, std::string>>& fields = {});
  Result PostWithToken(const std::string& token, const std::string& event);
  const std::string& Cookie() const { return cookie_; }
  void SetCookie(const std::string& cookie) { cookie_ = cookie; }
  const std::string& LastToken() const { return token_; }

 private:
  Result PostBody(const std::string& body);
  void Remember(const Result& result);
  int port_;
  std::string cookie_;
  std::string token_;
};

}  // namespace webtest
