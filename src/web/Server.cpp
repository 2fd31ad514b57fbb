/*
 * Routes each HTTP request: GET / gets the start page, POST / carries a page event into a session
 * or starts one, /media/ streams a player's file with byte ranges, and /pic/ serves a stored
 * picture. A browser key cookie, set on a GET that lacks a valid one, is passed with each session
 * lookup by id or media handle. Work for a session goes through InTurn, which runs it at once or
 * leaves it with the session; Serve runs it, touches the session, posts the session's next work to
 * the transport and replies.
 */
#include "web/Server.h"

#include <fstream>
#include <sstream>

#include "base/TextFile.h"
#include "web/Html.h"
#include "web/HttpText.h"
#include "web/Media.h"
#include "web/Pictures.h"
#include "web/Random.h"
#include "web/ServerLog.h"

namespace web {
namespace {

constexpr const char* kKeyCookie = "QVKEY";
// RandomToken(16) gives 16 bytes as 32 hex digits, the length checked here.
constexpr size_t kKeyLength = 32;  // hex digits of a browser key, a session id or a media token
constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
// Tells the page's script that the session it kept has ended, so that a reload logs in anew.
constexpr const char* kSessionEnded = "X-Session-End";
// The bare start page rendered for "/" is reused for this long; see StartPageAnswer.
constexpr auto kStartPageLife = std::chrono::seconds(1);

using Header = std::pair<std::string, std::string>;

Header SetKeyCookie(const std::string& key) {
  // HttpOnly keeps the key out of the page's script; it travels only with requests.
  return {"Set-Cookie", std::string(kKeyCookie) + "=" + key + "; Path=/; HttpOnly; SameSite=Lax"};
}

bool IsHex(std::string_view text) {
  // Lowercase only, as RandomToken writes it, so "AB" is refused; empty text is refused too.
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The browser's key from its cookie; empty when it has none, or none of our making.
std::string BrowserKeyOf(const Request& request) {
  std::string key = CookieValue(request.cookie, kKeyCookie);
  // Anything but 32 lowercase hex digits counts as no key, so GetRoot sets a fresh one.
  return key.size() == kKeyLength && IsHex(key) ? key : std::string();
}

const std::string& FieldOf(const FormValues& values, const std::string& name) {
  // An absent field yields a reference to this static empty string, which outlives any caller.
  static const std::string kNone;
  const auto found = values.find(name);
  return found == values.end() ? kNone : found->second;
}

// The hex key after `prefix` in `path`; empty when the path is not of that form.
std::string KeyAfter(std::string_view path, std::string_view prefix) {
  // "/pic/ab12" with prefix "/pic/" gives "ab12"; "/pic/" alone, "/pic/AB" or "/other" give empty,
  // and Handle then answers 404.
  if (path.substr(0, prefix.size()) != prefix) return {};
  const std::string_view key = path.substr(prefix.size());
  return IsHex(key) ? std::string(key) : std::string();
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

Answer CrossSiteAnswer() {
  return TextAnswer(403, "A page of another site cannot post to this one.");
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
  // This header tells the page's script to drop the session id it kept, so a reload starts at the
  // login page.
  answer.headers.emplace_back(kSessionEnded, "1");
  answer.close = true;
  return answer;
}

Answer PictureAnswer(const std::string& key) {
  const auto picture = Pictures::Find(key);
  if (!picture) return NotFound();
  Answer answer;
  answer.contentType = picture->contentType;
  answer.body = picture->bytes;
  // Keys derive from content, so a URL always names the same bytes and may be cached for a day.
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
    // The end in Content-Range is inclusive: first 100 and length 50 of a 1000-byte file give
    // "bytes 100-149/1000".
    answer.headers.emplace_back("Content-Range",
                                "bytes " + std::to_string(range.first) + "-" +
                                    std::to_string(range.first + range.length - 1) + "/" +
                                    std::to_string(size));
  }
  answer.contentType = ContentTypeForFile(path);
  // The bytes are not read here: the answer carries the open file and the span to send.
  answer.file = FilePart{std::move(file), range.first, range.length};
  return answer;
}

Server::Server(ServerOptions options)
    : options_(std::move(options)),
      transport_({options_.host, options_.port, options_.threads, options_.limits},
                 [this](Request request, Reply reply) { Handle(std::move(request), reply); }),
      sessions_([this] {
        auto sessions = options_.sessions;
        // Work that the session manager posts runs on the transport's threads.
        sessions.post = [this](std::function<void()> run) { transport_.Post(std::move(run)); };
        return sessions;
      }()) {}

Server::~Server() {
  // The transport is stopped before the thread that runs it is joined.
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

bool Server::Shutdown(std::chrono::milliseconds grace) {
  return transport_.Shutdown(grace);
}

int Server::StartInBackground() {
  // Bind runs on the caller's thread, so the port is known before Run starts in the background.
  const int port = Bind();
  background_ = std::thread([this] { Run(); });
  return port;
}

void Server::Handle(Request request, const Reply& reply) {
  try {
    const std::string_view target = request.target;
    // Routing looks at the path only; the query stays in request.target for the start page.
    const std::string_view path = target.substr(0, target.find('?'));
    const bool get = request.method == "GET";
    // Another site's page may neither log a browser in nor drive or end its sessions.
    if (request.method == "POST" && request.crossSite) return reply(CrossSiteAnswer());
    if (path == "/" && get) return GetRoot(request, reply);
    if (path == "/" && request.method == "POST") return PostRoot(std::move(request), reply);
    if (const std::string address = KeyAfter(path, "/media/"); get && !address.empty()) {
      return GetMedia(request, address, reply);
    }
    if (const std::string key = KeyAfter(path, "/pic/"); get && !key.empty()) {
      return reply(PictureAnswer(key));
    }
    reply(NotFound());
  } catch (const std::exception& error) {
    // Any exception while routing becomes a logged 500.
    reply(FailureAnswer(error.what()));
  }
}

void Server::InTurn(const std::shared_ptr<Session>& session, const Reply& reply, Work work) {
  // The work is shared, so the closure that a busy session keeps copies only a pointer.
  const auto shared = std::make_shared<const Work>(std::move(work));
  const std::function<void()> run = [this, session, reply, shared] {
    Serve(session, reply, shared);
  };
  // TryEnter true means the session was free and the work runs now on this thread; otherwise the
  // session keeps run, and a later Leave hands it out to be posted.
  if (session->TryEnter(run)) run();
}

void Server::Serve(const std::shared_ptr<Session>& session, const Reply& reply,
                   const std::shared_ptr<const Work>& work) {
  Answer answer;
  try {
    // Work that throws still leads to Touch, Leave and a reply, so the session's queue moves on.
    answer = (*work)(*session);
  } catch (const std::exception& error) {
    answer = FailureAnswer(error.what());
  } catch (...) {
    answer = FailureAnswer("Unknown failure while serving a request.");
  }
  sessions_.Touch(*session);
  // The session's next queued work is posted to the transport rather than run here, before this
  // answer is sent.
  if (auto next = session->Leave()) transport_.Post(std::move(next));
  reply(std::move(answer));
}

Answer Server::TimeoutAnswer() const {
  std::ifstream file(options_.timeoutPage, std::ios::binary);
  std::ostringstream page;
  // A missing, unreadable or empty timeout page file falls back to the built-in text.
  if (!file || !(page << file.rdbuf())) {
    page.str("<!DOCTYPE html><html><body><p>Your session has timed out.</p></body></html>");
  }
  Answer answer;
  answer.contentType = kPageContentType;
  answer.body = page.str();
  answer.headers.emplace_back(kSessionEnded, "1");
  return answer;
}

Answer Server::SessionLimitAnswer() const {
  LogRepeatedServerError("503 at the session cap",
                         "A new visitor got 503: all " + std::to_string(sessions_.Limit()) +
                             " sessions that may live at once have been used within the last "
                             "minute.");
  return TextAnswer(503, "The server is busy. Please try again later.");
}

Answer Server::PageAnswer(Session& session, bool inPlace, bool whole) {
  SessionScope scope(session);
  Answer answer;
  // In-place posts get JSON for the page's script; others get the whole HTML page.
  answer.contentType = inPlace ? kJson : kPageContentType;
  answer.headers.emplace_back("Cache-Control", "no-store");
  Page& page = *session.ActivePage();
  answer.body =
      inPlace ? page.RenderInPlace(session.TakeAlerts(), whole) : page.Render(session.TakeAlerts());
  return answer;
}

// A start page of a session that starts only with the page's first event: a visit that sends
// none costs no session.
std::string Server::RenderStartPage(const std::string& target,
                                    const std::vector<std::string>& alerts, bool inPlace) const {
  const size_t question = target.find('?');
  Session visit({}, QueryFields(target));
  // For "/?a=1" the start query is "a=1"; for "/" it is empty.
  visit.SetStartQuery(question == std::string::npos ? std::string() : target.substr(question + 1));
  const auto page = options_.sessions.startPage(visit);
  return inPlace ? page->RenderInPlace(alerts, true) : page->Render(alerts);
}

// Nothing of a start that could not read a file is kept: the start page comes again with the
// alert, and the tab's next event starts afresh.
Answer Server::UnreadableStartAnswer(const std::string& startQuery, bool inPlace,
                                     const base::FileReadError& error) const {
  LogServerError(error.what());
  Answer answer;
  answer.contentType = inPlace ? kJson : kPageContentType;
  answer.headers.emplace_back("Cache-Control", "no-store");
  try {
    // The start page is rendered again with the alert; if even that fails, a 503 carries the alert
    // text.
    answer.body = RenderStartPage("/?" + startQuery, {base::FileReadError::kAlert}, inPlace);
  } catch (const std::exception&) {
    return TextAnswer(503, base::FileReadError::kAlert);
  }
  return answer;
}

Answer Server::StartPageAnswer(const std::string& target) {
  Answer answer;
  answer.contentType = kPageContentType;
  answer.headers.emplace_back("Cache-Control", "no-store");
  // Only the bare "/" is cached; a target with a query is rendered each time.
  if (target != "/") {
    answer.body = RenderStartPage(target);
    return answer;
  }
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> guard(startLock_);
    if (!startPage_.empty() && now - startRendered_ < kStartPageLife) {
      answer.body = startPage_;
      return answer;
    }
  }
  // The lock is not held while rendering, so two requests may both render; the later store wins.
  answer.body = RenderStartPage(target);
  std::lock_guard<std::mutex> guard(startLock_);
  startPage_ = answer.body;
  startRendered_ = now;
  return answer;
}

void Server::GetRoot(const Request& request, const Reply& reply) {
  Answer answer = StartPageAnswer(request.target);
  // A browser without a valid key gets a fresh one with the start page.
  if (BrowserKeyOf(request).empty()) answer.headers.push_back(SetKeyCookie(RandomToken(16)));
  reply(std::move(answer));
}

void Server::PostRoot(Request request, const Reply& reply) {
  const auto values = std::make_shared<const FormValues>(ParseFormBody(request.body));
  const std::string& id = FieldOf(*values, "__session");
  // A form without a session id is the first event of a start page.
  if (id.empty()) return StartSession(values, request, reply);
  const auto session = sessions_.Find(id, BrowserKeyOf(request));
  // When no session is found for this id and browser key, the timeout page is the answer.
  if (!session) return reply(TimeoutAnswer());
  InTurn(session, reply,
         [this, values, id, cookie = request.cookie, inPlace = request.inPlace](Session& posted) {
           // Checked again once the work's turn comes, as the session may have changed or ended
           // while the work waited.
           if (posted.Id() != id || !sessions_.Live(posted)) return TimeoutAnswer();
           return RunEvent(posted, *values, cookie, inPlace, false);
         });
}

void Server::StartSession(const std::shared_ptr<const FormValues>& values, const Request& request,
                          const Reply& reply) {
  // __start holds the query of the start page the tab showed, so the session starts as that page
  // would.
  const std::string& startQuery = FieldOf(*values, "__start");
  std::shared_ptr<Session> session;
  try {
    session = sessions_.Start(QueryFields("?" + startQuery), BrowserKeyOf(request));
  } catch (const base::FileReadError& error) {
    return reply(UnreadableStartAnswer(startQuery, request.inPlace, error));
  }
  // A null session without an exception is answered as the session cap.
  if (!session) return reply(SessionLimitAnswer());
  InTurn(session, reply,
         [this, values, cookie = request.cookie, inPlace = request.inPlace](Session& started) {
           if (!sessions_.Live(started)) return TimeoutAnswer();
           return RunEvent(started, *values, cookie, inPlace, true);
         });
}

Answer Server::RunEvent(Session& session, const FormValues& values, const std::string& cookie,
                        bool inPlace, bool fresh) {
  session.SetRequestCookies(CookiesOf(cookie));
  Answer answer = EventAnswer(session, values, inPlace, fresh);
  // Cookies that page code set during the event go out as Set-Cookie headers.
  for (std::string& cookie : session.TakeSetCookies()) {
    answer.headers.emplace_back("Set-Cookie", std::move(cookie));
  }
  return answer;
}

// A fresh session's page stands in for the start page that the browser shows, so its event runs
// whatever token that page had.
Answer Server::EventAnswer(Session& session, const FormValues& values, bool inPlace, bool fresh) {
  bool shown;  // the form is of the page that the session shows: its view can be updated
  {
    SessionScope scope(session);
    Page* page = session.ActivePage();
    // A form of an earlier page (its __page token differs) is not handled; the current page is
    // sent whole instead, since its parts may not match what the browser shows.
    shown = fresh || FieldOf(values, "__page") == page->Token();
    if (shown) {
      try {
        if (fresh && inPlace) page->AssumeShown();
        page->HandlePost(values, inPlace);
      } catch (const base::FileReadError& error) {
        LogServerError(error.what());
        session.ShowMessage(base::FileReadError::kAlert);
      } catch (const std::exception& error) {
        session.ShowMessage(error.what());
      } catch (...) {
        session.ShowMessage("An unexpected error occurred.");
      }
    }
  }
  // The outcome is read after the scope closes, once the event has set it.
  const Session::Outcome outcome = session.TakeOutcome();
  if (session.TakeLogin()) sessions_.LoggedIn(session);
  session.FreeReleasedPages();
  switch (outcome.kind) {
    case Session::Outcome::Kind::Terminated:
      sessions_.End(session);
      return ApplicationClosedAnswer(outcome.text);
    case Session::Outcome::Kind::File:
      try {
        // A download whose file cannot be opened becomes an alert, and the page is answered
        // instead.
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
  return PageAnswer(session, inPlace, !shown);
}

// The address is the session's media handle followed by the player's token.
void Server::GetMedia(const Request& request, const std::string& address, const Reply& reply) {
  // 64 hex digits: the first 32 find the session, the last 32 the player.
  if (address.size() != 2 * kKeyLength) return reply(NotFound());
  const auto session =
      sessions_.FindByMediaHandle(address.substr(0, kKeyLength), BrowserKeyOf(request));
  if (!session) return reply(NotFound());
  InTurn(session, reply,
         [token = address.substr(kKeyLength), range = request.range](Session& playing) {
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
