#include "web/Server.h"

#include <fstream>
#include <sstream>

#include "web/Html.h"
#include "web/HttpText.h"
#include "web/Media.h"
#include "web/Pictures.h"
#include "web/ServerLog.h"

namespace web {
namespace {

constexpr const char* kCookie = "QVSESSION";
constexpr const char* kPlainText = "text/plain; charset=utf-8";

using Header = std::pair<std::string, std::string>;

Header SetSessionCookie(const std::string& id) {
  return {"Set-Cookie", std::string(kCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Lax"};
}

Header ClearSessionCookie() {
  return {"Set-Cookie", std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax"};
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

// The hex key after `prefix` in `path`; empty when the path is not of that form.
std::string KeyAfter(std::string_view path, std::string_view prefix) {
  if (path.substr(0, prefix.size()) != prefix) return {};
  const std::string_view key = path.substr(prefix.size());
  if (key.empty() || key.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return {};
  }
  return std::string(key);
}

Answer TextAnswer(int status, const std::string& text) {
  Answer answer;
  answer.status = status;
  answer.contentType = kPlainText;
  answer.body = text;
  return answer;
}

Answer NotFound() {
  return TextAnswer(404, "Not found.");
}

Answer FailureAnswer(const std::string& reason) {
  LogServerError(reason);
  return TextAnswer(500, "The request could not be served.");
}

Answer ApplicationClosedAnswer(const std::string& text) {
  Answer answer;
  answer.contentType = kPageContentType;
  answer.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(text) +
                "</title></head><body><p>" + HtmlEscape(text) + "</p></body></html>";
  answer.headers.push_back(ClearSessionCookie());
  answer.close = true;
  return answer;
}

Answer PictureAnswer(const std::string& key) {
  const auto picture = Pictures::Find(key);
  if (!picture) return NotFound();
  Answer answer;
  answer.contentType = picture->contentType;
  answer.body = picture->bytes;
  answer.headers.emplace_back("Cache-Control", "public, max-age=86400");
  return answer;
}

}  // namespace

Answer FileAnswer(const std::string& path, std::string_view rangeHeader) {
  auto file = std::make_shared<const OpenFile>(path);
  const uint64_t size = file->Size();
  Answer answer;
  answer.headers.emplace_back("Accept-Ranges", "bytes");
  const ByteRange range = RequestedRange(rangeHeader, size);
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    answer.status = 416;
    answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return answer;
  }
  if (range.kind == ByteRange::Kind::Part) {
    answer.status = 206;
    answer.headers.emplace_back("Content-Range",
                                "bytes " + std::to_string(range.first) + "-" +
                                    std::to_string(range.first + range.length - 1) + "/" +
                                    std::to_string(size));
  }
  answer.contentType = ContentTypeForFile(path);
  answer.file = FilePart{std::move(file), range.first, range.length};
  return answer;
}

Server::Server(ServerOptions options)
    : options_(std::move(options)),
      sessions_(options_.sessions),
      transport_({options_.host, options_.port, options_.threads, options_.limits},
                 [this](Request request, Reply reply) { Handle(std::move(request), reply); }) {}

Server::~Server() {
  Stop();
  if (background_.joinable()) background_.join();
}

int Server::Bind() {
  return transport_.Bind();
}

void Server::Run() {
  transport_.Run();
}

void Server::Stop() {
  transport_.Stop();
}

int Server::StartInBackground() {
  const int port = Bind();
  background_ = std::thread([this] { Run(); });
  return port;
}

void Server::Handle(Request request, const Reply& reply) {
  try {
    const std::string_view target = request.target;
    const std::string_view path = target.substr(0, target.find('?'));
    const bool get = request.method == "GET";
    if (path == "/" && get) return GetRoot(request, reply);
    if (path == "/" && request.method == "POST") return PostRoot(std::move(request), reply);
    if (const std::string token = KeyAfter(path, "/media/"); get && !token.empty()) {
      return GetMedia(request, token, reply);
    }
    if (const std::string key = KeyAfter(path, "/pic/"); get && !key.empty()) {
      return reply(PictureAnswer(key));
    }
    reply(NotFound());
  } catch (const std::exception& error) {
    reply(FailureAnswer(error.what()));
  }
}

void Server::InTurn(const std::shared_ptr<Session>& session, const Reply& reply, Work work) {
  const std::function<void()> run = [this, session, reply, work = std::move(work)] {
    Answer answer;
    try {
      answer = work(*session);
    } catch (const std::exception& error) {
      answer = FailureAnswer(error.what());
    } catch (...) {
      answer = FailureAnswer("Unknown failure while serving a request.");
    }
    if (auto next = session->Leave()) transport_.Post(std::move(next));
    reply(std::move(answer));
  };
  if (session->TryEnter(run)) run();
}

void Server::ShowNewSession(const std::vector<std::string>& parameters, const Reply& reply) {
  const auto session = sessions_.Start(parameters);
  if (!session) return reply(SessionLimitAnswer());
  InTurn(session, reply, [this](Session& started) {
    Answer answer = PageAnswer(started);
    answer.headers.push_back(SetSessionCookie(started.Id()));
    return answer;
  });
}

bool Server::Live(const Session& session) const {
  return sessions_.Find(session.Id()).get() == &session;
}

Answer Server::TimeoutAnswer() const {
  std::ifstream file(options_.timeoutPage, std::ios::binary);
  std::ostringstream page;
  if (!file || !(page << file.rdbuf())) {
    page.str("<!DOCTYPE html><html><body><p>Your session has timed out.</p></body></html>");
  }
  Answer answer;
  answer.contentType = kPageContentType;
  answer.body = page.str();
  answer.headers.push_back(ClearSessionCookie());
  return answer;
}

Answer Server::SessionLimitAnswer() const {
  LogServerError("A new visitor got 503: all " + std::to_string(sessions_.Limit()) +
                 " sessions that may live at once have logged in.");
  return TextAnswer(503, "The server is busy. Please try again later.");
}

Answer Server::PageAnswer(Session& session) {
  SessionScope scope(session);
  Answer answer;
  answer.contentType = kPageContentType;
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.body = session.ActivePage()->Render(session.TakeAlerts());
  return answer;
}

void Server::GetRoot(const Request& request, const Reply& reply) {
  const auto parameters = QueryFields(request.target);
  const std::string id = CookieValue(request.cookie, kCookie);
  if (NamesDirectLink(parameters) || id.empty()) {
    if (!id.empty()) sessions_.End(id);
    return ShowNewSession(parameters, reply);
  }
  const auto session = sessions_.Find(id);
  if (!session) return reply(TimeoutAnswer());
  InTurn(session, reply, [this](Session& shown) {
    if (!Live(shown)) return TimeoutAnswer();
    sessions_.Touch(shown);
    return PageAnswer(shown);
  });
}

void Server::PostRoot(Request request, const Reply& reply) {
  const std::string id = CookieValue(request.cookie, kCookie);
  if (id.empty()) return ShowNewSession({}, reply);
  const auto session = sessions_.Find(id);
  if (!session) return reply(TimeoutAnswer());
  InTurn(session, reply, [this, body = std::move(request.body)](Session& posted) {
    if (!Live(posted)) return TimeoutAnswer();
    sessions_.Touch(posted);
    return RunEvent(posted, ParseFormBody(body));
  });
}

Answer Server::RunEvent(Session& session, const FormValues& values) {
  {
    SessionScope scope(session);
    Page* page = session.ActivePage();
    const auto token = values.find("__page");
    if (token != values.end() && token->second == page->Token()) {
      try {
        page->HandlePost(values);
      } catch (const std::exception& error) {
        session.ShowMessage(error.what());
      } catch (...) {
        session.ShowMessage("An unexpected error occurred.");
      }
    }
  }
  const Session::Outcome outcome = session.TakeOutcome();
  session.FreeReleasedPages();
  switch (outcome.kind) {
    case Session::Outcome::Kind::Terminated:
      sessions_.End(session.Id());
      return ApplicationClosedAnswer(outcome.text);
    case Session::Outcome::Kind::File:
      try {
        Answer answer = FileAnswer(outcome.path, "");
        answer.headers.insert(answer.headers.end(), outcome.headers.begin(), outcome.headers.end());
        return answer;
      } catch (const std::exception& error) {
        session.ShowMessage(error.what());
      }
      break;
    case Session::Outcome::Kind::Page:
      break;
  }
  return PageAnswer(session);
}

void Server::GetMedia(const Request& request, const std::string& token, const Reply& reply) {
  const auto session = sessions_.Find(CookieValue(request.cookie, kCookie));
  if (!session) return reply(NotFound());
  InTurn(session, reply, [this, token, range = request.range](Session& playing) {
    sessions_.Touch(playing);
    const MediaPlayer* player =
        playing.Authenticated() ? playing.ActivePage()->PlayerForToken(token) : nullptr;
    if (!player) return NotFound();
    try {
      return FileAnswer(player->FileName(), range);
    } catch (const std::exception&) {
      return NotFound();
    }
  });
}

}  // namespace web
