/*
 * Gives the web tests a scripted page and a minimal HTTP client. TestPage binds a handler for each
 * event of its form and records what each one sees in `calls`. Connection sends raw bytes over
 * loopback and parses one answer at a time, and Fetch sends one request on a fresh connection.
 * Browser layers a tab on Fetch: Remember keeps the cookies, page token, session id and start
 * parameters that each answer carries, and FormFields posts them back as the page's form would.
 */
#include "WebTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "web/Edits.h"
#include "web/Selectors.h"
#include "web/Timer.h"

namespace webtest {

TestPage::TestPage(web::Session& owner, std::vector<std::string>* sharedCalls)
    : web::Page(owner, BRIMCADE_WEB_TESTS "forms/TestPage.json"),
      calls(sharedCalls ? *sharedCalls : ownCalls) {
  Bind("Button1Click", [this](const web::Event& e) { calls.push_back("click " + e.sender); });
  Bind("Link1Click", [this](const web::Event& e) { calls.push_back("click " + e.sender); });
  Bind("Timer1Timer", [this](const web::Event& e) {
    // The timer is disabled first, so each enabling yields exactly one tick.
    Find<web::Timer>("Timer1").Enabled = false;
    calls.push_back("tick " + e.sender);
  });
  Bind("FailClick", [](const web::Event&) { throw std::runtime_error("Boom <b>\"x\""); });
  Bind("SendClick", [this](const web::Event&) { Owner().SendFile(fileToSend, downloadName); });
  Bind("ReadClick", [this](const web::Event&) {
    const auto& date = Find<web::DateSelector>("Date1");
    calls.push_back("read " + std::to_string(date.Day()) + "/" + std::to_string(date.Month()) +
                    " " + Find<web::TimeEdit>("Time1").Text());
  });
  Bind("LogoutClick", [this](const web::Event&) { Owner().Terminate("Application Closed"); });
  Bind("LoginClick", [this](const web::Event&) { Owner().LogIn(Find<web::Edit>("Edit1").Text); });
  Bind("ResetClick", [this](const web::Event&) { Find<web::Edit>("Edit1").Text.clear(); });
  // Notes the request's cookie "seen" and has the answer set it to the edit's text.
  Bind("CookieClick", [this](const web::Event&) {
    calls.push_back("cookie " + Owner().RequestCookie("seen"));
    Owner().SetCookie("seen", Find<web::Edit>("Edit1").Text, std::chrono::seconds(60));
  });
  Bind("SwitchClick",
       [this](const web::Event&) { ShowForm(std::make_unique<TestPage>(Owner(), &calls)); });
  Bind("Grid1ImageClick", [this](const web::Event& e) {
    calls.push_back("image " + std::to_string(e.row) + " " + std::to_string(e.column));
  });
  Bind("Player1HTMLTag", [](const web::Event& e) {
    e.tag->Add("autostart", "true");
    // This is the point where Gate parks rendering threads.
    if (whileRendering) whileRendering();
  });
}

std::unique_ptr<web::Session> BareSession(std::vector<std::string> startParameters) {
  // The session gets no session state, so its pages must not need one.
  return std::make_unique<web::Session>("test", std::move(startParameters));
}

std::string PageToken(const std::string& html) {
  return HiddenField(html, "__page");
}

namespace {

std::string HtmlUnescape(std::string text) {
  static const std::pair<std::string, std::string> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : kEntities) {
    for (size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + character.size())) {
      text.replace(at, entity.size(), character);
    }
  }
  return text;
}

}  // namespace

std::vector<std::string> PageAlerts(const std::string& page) {
  constexpr std::string_view kBoot = "<script>boot(";
  const size_t boot = page.find(kBoot);
  const std::string json =
      boot == std::string::npos
          ? page
          : page.substr(boot + kBoot.size(), page.find(");</script>", boot) - boot - kBoot.size());
  // Parsing with exceptions off marks bad JSON as discarded; such a page yields no alerts.
  const auto state = nlohmann::json::parse(json, nullptr, false);
  if (state.is_discarded() || !state.is_object() || !state.contains("alerts")) return {};
  return state["alerts"].get<std::vector<std::string>>();
}

std::string HiddenField(const std::string& html, const std::string& name) {
  const std::string prefix = "name=\"" + name + "\" value=\"";
  const size_t at = html.find(prefix);
  if (at == std::string::npos) return {};
  const size_t begin = at + prefix.size();
  // The value ends at the next quote, so an escaped quote in it stays as &quot; until it is
  // unescaped here.
  return HtmlUnescape(html.substr(begin, html.find('"', begin) - begin));
}

web::FormValues PostedFields(const std::string& html) {
  static const std::regex kInput("<input\\b[^>]*>");
  const auto attribute = [](const std::string& tag, const std::string& name) {
    const std::regex pattern(" " + name + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(tag, match, pattern) ? std::optional(match[1].str()) : std::nullopt;
  };
  web::FormValues fields;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kInput);
       it != std::sregex_iterator(); ++it) {
    const std::string tag = it->str();
    const auto name = attribute(tag, "name");
    // An input with no type counts as text, as in HTML.
    const std::string type = attribute(tag, "type").value_or("text");
    // Any " disabled" text in the tag excludes the field. A later input with the same name
    // overwrites an earlier one, and values are not unescaped.
    if (name && tag.find(" disabled") == std::string::npos &&
        (type == "text" || type == "password" || type == "hidden")) {
      fields[*name] = attribute(tag, "value").value_or("");
    }
  }
  return fields;
}

std::vector<std::string> Response::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    // The sizes are compared first, so strncasecmp decides equality and a prefix cannot match.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      values.push_back(value);
    }
  }
  return values;
}

std::string Response::get_header_value(std::string_view name) const {
  const std::vector<std::string> values = header_values(name);
  return values.empty() ? std::string() : values.front();
}

bool Response::has_header(std::string_view name) const {
  return !header_values(name).empty();
}

Connection::Connection(int port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (socket_ < 0) throw std::runtime_error("socket failed");
  // The ten-second send and receive timeouts keep a test from hanging on a server that never
  // answers.
  timeval wait{10, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket_);
    throw std::runtime_error("connect failed");
  }
}

Connection::~Connection() {
  ::close(socket_);
}

bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send on a closed peer fail with an error instead of raising SIGPIPE;
    // send is repeated until every byte has gone.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

namespace {

// Parses one answer at the start of `bytes`; returns its length, 0 while it is incomplete.
size_t ParseResponse(const std::string& bytes, bool head, Response& response) {
  const size_t headerEnd = bytes.find("\r\n\r\n");
  if (headerEnd == std::string::npos) return 0;
  response = {};
  size_t line = bytes.find("\r\n");
  // The status is the three characters after the first space of the status line.
  response.status = std::stoi(bytes.substr(bytes.find(' ') + 1, 3));
  while (line < headerEnd) {
    // Each header line runs from after one CRLF to the next; the loop stops at the blank line that
    // ends the headers.
    const size_t next = bytes.find("\r\n", line + 2);
    const std::string field = bytes.substr(line + 2, next - line - 2);
    const size_t colon = field.find(':');
    const size_t value = field.find_first_not_of(' ', colon + 1);
    response.headers.emplace_back(field.substr(0, colon),
                                  value == std::string::npos ? "" : field.substr(value));
    line = next;
  }
  // The "0" prefix makes a missing Content-Length parse as 0 ("0" + "" is "0") and leaves a
  // present one unchanged ("0123" is 123).
  const size_t length = head ? 0 : std::stoull("0" + response.get_header_value("Content-Length"));
  // An incomplete body returns 0, which makes Receive read more.
  if (bytes.size() < headerEnd + 4 + length) return 0;
  response.body = bytes.substr(headerEnd + 4, length);
  return headerEnd + 4 + length;
}

}  // namespace

Result Connection::Receive(bool head) {
  for (;;) {
    Response response;
    if (const size_t used = ParseResponse(pending_, head, response)) {
      // The bytes after this answer stay in pending_ for the next Receive.
      pending_.erase(0, used);
      // Interim 100 Continue answers are skipped, so the caller sees the final answer.
      if (response.status != 100) return response;
      continue;
    }
    char buffer[65536];
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    // End of stream, a reset and the ten-second timeout all give nullopt.
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

bool Connection::ClosedByServer() {
  char byte;
  const ssize_t got = ::recv(socket_, &byte, 1, 0);
  // A timeout or a received byte returns false.
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

Result Fetch(int port, const std::string& method, const std::string& target, const Headers& headers,
             const std::string& body) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  // A POST always declares its length, even when the body is empty.
  if (!body.empty() || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  // Connection: close lets the server end the connection after its one answer.
  request += "Connection: close\r\n\r\n" + body;
  Connection connection(port);
  if (!connection.Send(request)) return std::nullopt;
  return connection.Receive(method == "HEAD");
}

std::string UrlEncode(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Only unreserved characters pass; a space becomes %20, so "a b" is sent as "a%20b".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      // Each byte goes out as two uppercase hex digits, high nibble first.
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

// A string field of a JSON answer, enough for the token and the session id.
std::string JsonField(const std::string& json, const std::string& name) {
  const std::string prefix = "\"" + name + "\":\"";
  const size_t at = json.find(prefix);
  if (at == std::string::npos) return {};
  const size_t begin = at + prefix.size();
  // The value ends at the next quote, with no unescaping.
  return json.substr(begin, json.find('"', begin) - begin);
}

}  // namespace

// Keeps the cookies that the answer sets, as a browser does: Max-Age=0 removes one.
void Browser::KeepCookies(const Response& response) {
  for (const std::string& setCookie : response.header_values("Set-Cookie")) {
    const size_t equals = setCookie.find('=');
    const std::string name = setCookie.substr(0, equals);
    // When no ';' follows, find gives npos and the value runs to the end of the header.
    const std::string value = setCookie.substr(equals + 1, setCookie.find(';') - equals - 1);
    // The key cookie is kept apart in key_, and no Max-Age=0 removes it.
    if (name == "QVKEY") {
      key_ = value;
    } else if (setCookie.find("; Max-Age=0;") != std::string::npos) {
      cookies_.erase(name);
    } else {
      cookies_[name] = value;
    }
  }
}

std::string Browser::CookieHeader() const {
  std::string header = key_.empty() ? std::string() : "QVKEY=" + key_;
  for (const auto& [name, value] : cookies_) {
    // The key cookie comes first, then the others in name order, joined by "; ".
    header += (header.empty() ? "" : "; ") + name + "=" + value;
  }
  return header;
}

void Browser::Remember(const Result& result) {
  if (!result) return;
  KeepCookies(*result);
  // Answers in place are JSON whose "page" and "session" fields stand for the hidden fields of a
  // whole page.
  const bool json = result->get_header_value("Content-Type").rfind("application/json", 0) == 0;
  const std::string token = json ? JsonField(result->body, "page") : PageToken(result->body);
  // An answer without a token changes only the cookies, so the tab keeps the page it showed.
  if (token.empty()) return;
  token_ = token;
  // session_ is overwritten even when empty, so an answer that keeps no session clears the id.
  session_ = json ? JsonField(result->body, "session") : HiddenField(result->body, "__session");
  start_ = json ? std::string() : HiddenField(result->body, "__start");
}

Result Browser::Get(const std::string& path, Headers headers) {
  // The Cookie header goes before the headers set by AddHeader.
  if (!CookieHeader().empty()) headers.emplace_back("Cookie", CookieHeader());
  headers.insert(headers.end(), headers_.begin(), headers_.end());
  auto result = Fetch(port_, "GET", path, headers);
  Remember(result);
  return result;
}

Result Browser::PostBody(const std::string& body) {
  Headers headers{{"Content-Type", "application/x-www-form-urlencoded"}};
  if (!CookieHeader().empty()) headers.emplace_back("Cookie", CookieHeader());
  // X-In-Place asks for the JSON answer that the page's script would get.
  if (inPlace_) headers.emplace_back("X-In-Place", "1");
  headers.insert(headers.end(), headers_.begin(), headers_.end());
  auto result = Fetch(port_, "POST", "/", headers, body);
  Remember(result);
  return result;
}

std::string Browser::FormFields(const std::string& token, const std::string& event) const {
  std::string body = "__page=" + UrlEncode(token) + "&__event=" + UrlEncode(event) +
                     "&__session=" + UrlEncode(session_);
  // __start goes only with a post that has no session id, so a new session can be started from it.
  if (session_.empty()) body += "&__start=" + UrlEncode(start_);
  return body;
}

Result Browser::PostWithToken(const std::string& token, const std::string& event) {
  // Lets a test post a token other than the last one seen.
  return PostBody(FormFields(token, event));
}

Result Browser::Post(const std::string& event,
                     const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body = FormFields(token_, event);
  // Extra fields follow the form fields, so a name given twice is sent twice.
  for (const auto& [name, value] : fields) body += "&" + UrlEncode(name) + "=" + UrlEncode(value);
  return PostBody(body);
}

}  // namespace webtest
