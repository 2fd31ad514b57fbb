#pragma once
// One browser tab on one kept-alive connection, as the web layer's contract has it: the browser's
// key cookie, and the session id, start parameters and token of the page shown, which every event
// posts beside the fields that the caller names.
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/TcpConnect.h"

namespace bench {

using Fields = std::vector<std::pair<std::string, std::string>>;

inline std::string UrlEncoded(const std::string& text) {
  std::string out;
  char hex[4];
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

class HttpTab {
 public:
  explicit HttpTab(const std::string& address) : fd_(TcpConnect(address)) {}
  ~HttpTab() { close(fd_); }
  HttpTab(const HttpTab&) = delete;
  HttpTab& operator=(const HttpTab&) = delete;

  // A start page; its first event starts the tab's session.
  const std::string& Open(const std::string& target = "/") {
    Send("GET " + target + " HTTP/1.1\r\nHost: bench\r\n" + Cookie() + "\r\n");
    return Page(Answer({}));
  }

  // Posts `event` with the page's own fields and `fields`; throws when the page alerts.
  const std::string& Post(const std::string& event, const Fields& fields = {}) {
    std::string body = "__page=" + token_ + "&__session=" + session_ +
                       "&__event=" + UrlEncoded(event);
    if (session_.empty()) body += "&__start=" + UrlEncoded(start_);
    for (const auto& [name, value] : fields) {
      body += "&" + UrlEncoded(name) + "=" + UrlEncoded(value);
    }
    Send("POST / HTTP/1.1\r\nHost: bench\r\n" + Cookie() +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body);
    Page(Answer({}));
    static const std::regex kAlerts("\"alerts\":\\[(\"[^\\]]*)\\]");
    std::smatch match;
    if (std::regex_search(body_, match, kAlerts)) {
      throw std::runtime_error("the page alerted: " + match[1].str());
    }
    return body_;
  }

  // Asks for `path` and reads up to the first byte of its body; DrainRest reads the rest.
  void FirstByte(const std::string& path) {
    Send("GET " + path + " HTTP/1.1\r\nHost: bench\r\n" + Cookie() + "\r\n");
    std::string data;
    while (data.find("\r\n\r\n") == std::string::npos || data.size() <= data.find("\r\n\r\n") + 4)
      Receive(data);
    pending_ = std::move(data);
  }
  void DrainRest() { Answer(std::move(pending_)); }

 private:
  std::string Cookie() const { return key_.empty() ? "" : "Cookie: QVKEY=" + key_ + "\r\n"; }

  void Send(const std::string& request) {
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<size_t>(n);
    }
  }

  void Receive(std::string& data) {
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) throw std::runtime_error("the server closed the connection");
    data.append(buffer, static_cast<size_t>(n));
  }

  // Reads one whole answer (Content-Length framed), starting with what was read already.
  std::string Answer(std::string data) {
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) Receive(data);
    const std::string headers = data.substr(0, end);
    static const std::regex kLength("content-length: *(\\d+)", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(headers, match, kLength)) throw std::runtime_error("no length");
    const size_t length = std::stoul(match[1]);
    while (data.size() < end + 4 + length) Receive(data);
    static const std::regex kKey("set-cookie: *QVKEY=([0-9a-f]+)", std::regex::icase);
    if (std::regex_search(headers, match, kKey)) key_ = match[1];
    return data.substr(end + 4, length);
  }

  const std::string& Page(std::string body) {
    body_ = std::move(body);
    token_ = Field("__page", token_);
    session_ = Field("__session", session_);
    start_ = Field("__start", "");
    return body_;
  }

  std::string Field(const std::string& name, const std::string& otherwise) const {
    const std::string prefix = "name=\"" + name + "\" value=\"";
    const size_t at = body_.find(prefix);
    if (at == std::string::npos) return otherwise;
    const size_t begin = at + prefix.size();
    std::string value = body_.substr(begin, body_.find('"', begin) - begin);
    for (size_t amp = value.find("&amp;"); amp != std::string::npos; amp = value.find("&amp;", amp + 1))
      value.erase(amp + 1, 4);
    return value;
  }

  int fd_ = -1;
  std::string key_, session_, start_, token_, body_, pending_;
};

}  // namespace bench
