#include "web/Server.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "web/Html.h"
#include "web/Pictures.h"
#include "web/ServerLog.h"

namespace web {
namespace {

constexpr const char* kCookie = "QVSESSION";
constexpr const char* kHtml = "text/html; charset=windows-1252";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

std::string SessionCookie(const httplib::Request& request) {
  const std::string header = request.get_header_value("Cookie");
  for (std::string_view part : Split(header, ';')) {
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    const size_t equals = part.find('=');
    if (equals != std::string_view::npos && part.substr(0, equals) == kCookie) {
      return std::string(part.substr(equals + 1));
    }
  }
  return {};
}

void SetSessionCookie(httplib::Response& response, const std::string& id) {
  response.set_header("Set-Cookie",
                      std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax");
}

void ClearSessionCookie(httplib::Response& response) {
  response.set_header("Set-Cookie",
                      std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
}

bool NamesDirectLink(const std::vector<std::string>& parameters) {
  for (const auto& parameter : parameters) {
    if (parameter.find("Recordid=") != std::string::npos ||
        parameter.find("FindCalls=") != std::string::npos) {
      return true;
    }
  }
  return false;
}

struct ByteRange {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  uint64_t first = 0;
  uint64_t length = 0;
};

std::optional<uint64_t> RangeNumber(const std::string& text) {
  if (text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(text);
}

// One range of "bytes=FIRST-LAST", "bytes=FIRST-" or "bytes=-SUFFIX". A header of several
// ranges is answered with the whole file, which the standard allows.
ByteRange RequestedRange(const std::string& header, uint64_t size) {
  const ByteRange whole{ByteRange::Kind::Whole, 0, size};
  const ByteRange refused{ByteRange::Kind::Unsatisfiable, 0, 0};
  constexpr std::string_view kUnit = "bytes=";
  if (header.empty()) return whole;
  if (header.compare(0, kUnit.size(), kUnit) != 0) return refused;
  if (header.find(',') != std::string::npos) return whole;
  const std::string rangeText = header.substr(kUnit.size());
  const size_t dash = rangeText.find('-');
  if (dash == std::string::npos) return refused;
  const std::string firstText = rangeText.substr(0, dash), lastText = rangeText.substr(dash + 1);
  if (firstText.empty()) {
    const auto suffix = RangeNumber(lastText);
    if (!suffix || *suffix == 0 || size == 0) return refused;
    const uint64_t length = std::min(*suffix, size);
    return {ByteRange::Kind::Part, size - length, length};
  }
  const auto first = RangeNumber(firstText);
  if (!first || *first >= size) return refused;
  uint64_t last = size - 1;
  if (!lastText.empty()) {
    const auto given = RangeNumber(lastText);
    if (!given || *given < *first) return refused;
    last = std::min(*given, size - 1);
  }
  return {ByteRange::Kind::Part, *first, last - *first + 1};
}

std::string ApplicationClosedPage(const std::string& text) {
  return "<!DOCTYPE html><html><head><meta charset=\"windows-1252\"><title>" + HtmlEscape(text) +
         "</title></head><body><p>" + HtmlEscape(text) + "</p></body></html>";
}

}  // namespace

std::vector<std::string> QueryFields(const std::string& target) {
  std::vector<std::string> fields;
  const size_t question = target.find('?');
  if (question == std::string::npos) return fields;
  for (std::string_view field : Split(std::string_view(target).substr(question + 1), '&')) {
    if (!field.empty()) fields.push_back(UrlDecode(field));
  }
  return fields;
}

FormValues ParseFormBody(const std::string& body) {
  FormValues values;
  for (std::string_view field : Split(body, '&')) {
    const size_t equals = field.find('=');
    const std::string name = UrlDecode(field.substr(0, equals));
    const std::string value =
        equals == std::string_view::npos ? std::string() : UrlDecode(field.substr(equals + 1));
    values.emplace(name, value);
  }
  return values;
}

void AnswerFile(const std::string& path, const std::string& rangeHeader,
                httplib::Response& response) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (descriptor >= 0) ::close(descriptor);
    throw std::runtime_error("Cannot open file \"" +
                             std::filesystem::path(path).filename().string() + "\".");
  }
  auto file = std::shared_ptr<int>(new int(descriptor), [](int* fd) {
    ::close(*fd);
    delete fd;
  });
  const auto size = static_cast<uint64_t>(status.st_size);
  response.set_header("Accept-Ranges", "bytes");
  const ByteRange range = RequestedRange(rangeHeader, size);
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    response.status = 416;
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  response.status = 200;
  if (range.kind == ByteRange::Kind::Part) {
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                             std::to_string(range.first + range.length - 1) + "/" +
                                             std::to_string(size));
  }
  if (range.length == 0) {
    response.set_content(std::string(), ContentTypeForFile(path));
    return;
  }
  const uint64_t first = range.first;
  response.set_content_provider(
      range.length, ContentTypeForFile(path),
      [file, first](size_t offset, size_t length, httplib::DataSink& sink) {
        char buffer[65536];
        const size_t want = std::min(length, sizeof buffer);
        const ssize_t got = ::pread(*file, buffer, want, static_cast<off_t>(first + offset));
        if (got <= 0) return false;
        return sink.write(buffer, static_cast<size_t>(got));
      });
}

Server::Server(ServerOptions options)
    : options_(std::move(options)),
      sessions_(options_.sessions),
      http_(std::make_unique<httplib::Server>()) {
  const int threads = options_.threads;
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http_->set_tcp_nodelay(true);
  http_->set_keep_alive_max_count(10000);
  http_->set_keep_alive_timeout(10);
  // Pages go out uncompressed, as the controller's settings have it.
  http_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          LogServerError(error.what());
        } catch (...) {
          LogServerError("Unknown failure while serving a request.");
        }
        response.status = 500;
        response.set_content("The request could not be served.", "text/plain");
      });
  Route();
}

Server::~Server() {
  Stop();
  if (background_.joinable()) background_.join();
}

void Server::Route() {
  http_->Get("/", [this](const auto& request, auto& response) { GetRoot(request, response); });
  http_->Post("/", [this](const auto& request, auto& response) { PostRoot(request, response); });
  http_->Get(R"(/media/([0-9a-f]+))",
             [this](const auto& request, auto& response) { GetMedia(request, response); });
  http_->Get(R"(/pic/([0-9a-f]+))",
             [this](const auto& request, auto& response) { GetPicture(request, response); });
}

int Server::Bind() {
  const int port = options_.port == 0
                       ? http_->bind_to_any_port(options_.host)
                       : (http_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
  if (port < 0) {
    throw std::runtime_error("Cannot listen on " + options_.host + ":" +
                             std::to_string(options_.port) + ".");
  }
  return port;
}

void Server::Run() {
  http_->listen_after_bind();
}

void Server::Stop() {
  http_->stop();
}

int Server::StartInBackground() {
  const int port = Bind();
  background_ = std::thread([this] { Run(); });
  while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

void Server::AnswerTimeout(httplib::Response& response) const {
  std::ifstream file(options_.timeoutPage, std::ios::binary);
  std::ostringstream page;
  if (!file || !(page << file.rdbuf())) {
    page.str("<!DOCTYPE html><html><body><p>Your session has timed out.</p></body></html>");
  }
  ClearSessionCookie(response);
  response.set_content(page.str(), kHtml);
}

std::shared_ptr<Session> Server::StartSession(const std::vector<std::string>& parameters,
                                              httplib::Response& response) {
  auto session = sessions_.Start(parameters);
  SetSessionCookie(response, session->Id());
  return session;
}

void Server::AnswerPage(Session& session, httplib::Response& response) {
  CurrentSessionScope scope(&session.UserSession());
  response.set_header("Cache-Control", "no-store");
  response.set_content(session.ActivePage()->Render(session.TakeAlerts()), kHtml);
}

void Server::GetRoot(const httplib::Request& request, httplib::Response& response) {
  const auto parameters = QueryFields(request.target);
  const std::string id = SessionCookie(request);
  std::shared_ptr<Session> session;
  if (NamesDirectLink(parameters) || id.empty()) {
    if (!id.empty()) sessions_.End(id);
    session = StartSession(parameters, response);
  } else {
    session = sessions_.Find(id);
    if (!session) return AnswerTimeout(response);
  }
  std::lock_guard<std::mutex> guard(session->RequestLock());
  session->Touch();
  AnswerPage(*session, response);
}

void Server::PostRoot(const httplib::Request& request, httplib::Response& response) {
  const std::string id = SessionCookie(request);
  if (id.empty()) {
    auto session = StartSession({}, response);
    std::lock_guard<std::mutex> guard(session->RequestLock());
    return AnswerPage(*session, response);
  }
  const auto session = sessions_.Find(id);
  if (!session) return AnswerTimeout(response);
  std::unique_lock<std::mutex> guard(session->RequestLock());
  if (sessions_.Find(id) != session) return AnswerTimeout(response);
  session->Touch();
  const FormValues values = ParseFormBody(request.body);
  {
    CurrentSessionScope scope(&session->UserSession());
    Page* page = session->ActivePage();
    const auto token = values.find("__page");
    if (token != values.end() && token->second == page->Token()) {
      try {
        page->HandlePost(values);
      } catch (const std::exception& error) {
        session->ShowMessage(error.what());
      } catch (...) {
        session->ShowMessage("An unexpected error occurred.");
      }
    }
  }
  const Session::Outcome outcome = session->TakeOutcome();
  session->FreeReleasedPages();
  switch (outcome.kind) {
    case Session::Outcome::Kind::Terminated:
      ClearSessionCookie(response);
      response.set_header("Connection", "close");
      response.set_content(ApplicationClosedPage(outcome.text), kHtml);
      guard.unlock();
      sessions_.End(id);
      return;
    case Session::Outcome::Kind::File:
      try {
        AnswerFile(outcome.path, "", response);
        for (const auto& [name, value] : outcome.headers) response.set_header(name, value);
        return;
      } catch (const std::exception& error) {
        session->ShowMessage(error.what());
      }
      break;
    case Session::Outcome::Kind::Page:
      break;
  }
  AnswerPage(*session, response);
}

void Server::GetMedia(const httplib::Request& request, httplib::Response& response) {
  std::string path;
  if (const auto session = sessions_.Find(SessionCookie(request))) {
    std::lock_guard<std::mutex> guard(session->RequestLock());
    session->Touch();
    const MediaPlayer* player = session->Authenticated()
                                    ? session->ActivePage()->PlayerForToken(request.matches[1])
                                    : nullptr;
    if (player) path = player->FileName();
  }
  if (path.empty()) {
    response.status = 404;
    return;
  }
  // The range is answered here; httplib must not cut the answer a second time.
  const std::string range = request.get_header_value("Range");
  const_cast<httplib::Request&>(request).ranges.clear();
  try {
    AnswerFile(path, range, response);
  } catch (const std::exception&) {
    response.status = 404;
  }
}

void Server::GetPicture(const httplib::Request& request, httplib::Response& response) {
  const auto picture = Pictures::Find(request.matches[1]);
  if (!picture) {
    response.status = 404;
    return;
  }
  response.set_header("Cache-Control", "public, max-age=86400");
  response.set_content(picture->bytes, picture->contentType);
}

}  // namespace web
