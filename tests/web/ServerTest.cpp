/*
 * Exercises the web server end to end: a test browser fetches the start page and posts events, and
 * the tests then read the server's session manager and the active TestPage to check keys, session
 * ids, page tokens, timeouts, the session cap, cookies, cross-site refusals, in-place JSON answers
 * and media range requests. ServerTest builds a fresh server on a free port for each test, driven
 * by a clock that moves only when a test advances it. The reaper is set a day out, so idle
 * sessions end only when a test calls EndIdleSessions. InPlaceTest and MediaTest add a started tab
 * on top; SessionLifeTest drives a SessionManager directly with no server. Order matters
 * throughout: a session exists only after the first post, and ids and tokens are read from the
 * browser after each answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "TestProgramFolder.h"
#include "WebTestSupport.h"
#include "web/Edits.h"
#include "web/Labels.h"
#include "web/Media.h"
#include "web/ServerLog.h"
#include "web/Timer.h"

namespace {

using webtest::Browser;
using webtest::TestPage;
using namespace std::chrono_literals;

// A clock that moves only when the test moves it.
class TestClock {
 public:
  // Turns the raw tick count into a time point of the session clock; ticks_ starts at 1, so the
  // first reading is one tick past the clock's epoch.
  web::Session::Clock::time_point Now() const {
    return web::Session::Clock::time_point(web::Session::Clock::duration(ticks_.load()));
  }
  void Advance(std::chrono::minutes minutes) {
    // Minutes are converted to the clock's own ticks before adding, so Advance(11min) adds exactly
    // eleven minutes whatever the clock's period is, as long as it divides a minute.
    ticks_ += std::chrono::duration_cast<web::Session::Clock::duration>(minutes).count();
  }

 private:
  // Atomic because server worker threads read Now through the session options while the test
  // thread calls Advance.
  std::atomic<web::Session::Clock::rep> ticks_{1};
};

// Shared by the server fixture and SessionLifeTest. perUserLimit of 2 is what lets a third login
// of the same user push out one of her sessions. The now lambda holds the clock by reference, so
// the clock must outlive the manager; both fixtures declare the clock before the object that uses
// it, so it is destroyed last.
web::SessionManager::Options TestSessions(TestClock& clock, size_t limit) {
  web::SessionManager::Options options;
  options.limit = limit;
  options.perUserLimit = 2;
  options.reapInterval = 24h;  // the tests end idle sessions themselves
  options.now = [&clock] { return clock.Now(); };
  // Every new session opens on TestPage, whose recorded calls and fields the tests inspect through
  // PageOf.
  options.startPage = [](web::Session& session) { return std::make_unique<TestPage>(session); };
  return options;
}

class ServerTest : public ::testing::Test {
 protected:
  testsupport::TestProgramFolder folder{"web-server"};
  TestClock clock;
  std::unique_ptr<web::Server> server;
  int port = 0;

  void StartServer(size_t sessionLimit = 100) {
    // The old server is destroyed before the new one is built, so a test that restarts with a
    // lower session limit never has two servers running at once.
    server.reset();
    web::ServerOptions options;
    options.host = "127.0.0.1";
    // Port 0 lets the system pick a free port; StartInBackground returns the port actually bound,
    // and every Browser in the fixture connects to it.
    options.port = 0;
    // More than one worker thread is needed for OneRequestOfASessionAtATimeSessionsInParallel to
    // see requests of different sessions overlap.
    options.threads = 4;
    options.timeoutPage = folder.Path() + "VR/Timeout.html";
    options.sessions = TestSessions(clock, sessionLimit);
    server = std::make_unique<web::Server>(options);
    port = server->StartInBackground();
  }

  void SetUp() override {
    // The timeout page is written before the server starts, and its content equals kTimedOut, so
    // tests compare whole answer bodies against that constant.
    testsupport::WriteFile(folder.Path() + "VR/Timeout.html", "<p>Timed out here</p>");
    StartServer();
  }

  // A tab whose session has started: it has shown the start page and sent one event.
  std::unique_ptr<Browser> Started(const std::string& key = {}) {
    auto browser = std::make_unique<Browser>(port);
    // With no key the GET below gets a fresh key cookie; with a given key the browser acts as
    // another tab of an existing browser.
    if (!key.empty()) browser->SetKey(key);
    browser->Get("/");
    // The session is created by this first post, not by the GET, so SessionOf and PageOf work only
    // after it, and the page's calls already hold "click Button1".
    browser->Post("Button1");
    return browser;
  }
  std::shared_ptr<web::Session> SessionOf(const Browser& browser) {
    // Find needs both the session id and the browser's key; a wrong key finds nothing, as an
    // unknown id does.
    return server->Sessions().Find(browser.SessionId(), browser.Key());
  }
  TestPage& PageOf(const Browser& browser) {
    // The dynamic_cast to a reference throws if the active page is not a TestPage.
    return dynamic_cast<TestPage&>(*SessionOf(browser)->ActivePage());
  }
};

const std::string kTimedOut = "<p>Timed out here</p>";

TEST_F(ServerTest, AVisitGetsTheBrowsersKeyAndAStartPageButNoSession) {
  Browser browser(port);
  auto first = browser.Get("/");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  const std::string cookie = first->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie.rfind("QVKEY=", 0), 0u);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
  // The key is 32 characters, the same length the session ids are checked for later.
  EXPECT_EQ(browser.Key().size(), 32u);
  EXPECT_NE(first->body.find("Test &lt;page&gt;"), std::string::npos);
  EXPECT_EQ(browser.SessionId(), "");
  // A bare visit carries an empty __start field and start(true); a link with parameters gets
  // start(false), as the next test shows.
  EXPECT_NE(first->body.find("name=\"__start\" value=\"\""), std::string::npos);
  EXPECT_NE(first->body.find("start(true);"), std::string::npos);
  // Even though gzip is offered, the answer is not compressed, and since the browser now sends its
  // key no new cookie is set.
  auto again = browser.Get("/", {{"Accept-Encoding", "gzip, deflate, br"}});
  EXPECT_FALSE(again->has_header("Set-Cookie"));  // the browser has a key
  EXPECT_FALSE(again->has_header("Content-Encoding"));
  EXPECT_EQ(server->Sessions().Count(), 0u);
}

TEST_F(ServerTest, TheFirstEventStartsTheSessionWithTheStartPagesParameters) {
  Browser browser(port);
  auto start = browser.Get("/?Recordid=5&x=a%20b");
  // The query string is carried through the hidden __start field with its ampersand HTML-escaped,
  // then split and percent-decoded when the first post starts the session: "x=a%20b" becomes "x=a
  // b".
  EXPECT_NE(start->body.find("name=\"__start\" value=\"Recordid=5&amp;x=a%20b\""),
            std::string::npos);
  EXPECT_NE(start->body.find("start(false);"), std::string::npos);  // a direct link
  auto posted = browser.Post("Button1", {{"Edit1", "typed"}});
  ASSERT_TRUE(posted);
  EXPECT_FALSE(posted->has_header("Set-Cookie"));
  EXPECT_EQ(browser.SessionId().size(), 32u);
  EXPECT_EQ(server->Sessions().Count(), 1u);
  EXPECT_EQ(SessionOf(browser)->StartParameters(),
            (std::vector<std::string>{"Recordid=5", "x=a b"}));
  EXPECT_EQ(PageOf(browser).calls, (std::vector<std::string>{"click Button1"}));
  EXPECT_EQ(PageOf(browser).Find<web::Edit>("Edit1").Text, "typed");
  EXPECT_EQ(posted->body.find("name=\"__start\""), std::string::npos);
}

TEST_F(ServerTest, EveryTabIsASessionOfItsOwnAndEndsNoOther) {
  auto first = Started();
  Browser second(port);
  // Sharing the key makes this a second tab; it still gets its own session id because each first
  // post starts a new session.
  second.SetKey(first->Key());  // a second tab of the same browser
  second.Get("/?Recordid=7");
  second.Post("Button1");
  ASSERT_NE(second.SessionId(), first->SessionId());
  EXPECT_EQ(server->Sessions().Count(), 2u);
  // Logout ends only the second tab's session; the first tab's next click still reaches its page,
  // giving two recorded clicks.
  auto closed = second.Post("Logout");
  EXPECT_NE(closed->body.find("<p>Application Closed</p>"), std::string::npos);
  EXPECT_FALSE(closed->has_header("Set-Cookie"));
  EXPECT_EQ(closed->get_header_value("X-Session-End"), "1");
  first->Post("Button1");
  EXPECT_EQ(PageOf(*first).calls, (std::vector<std::string>{"click Button1", "click Button1"}));
  EXPECT_EQ(second.Post("Button1")->body, kTimedOut);
}

TEST_F(ServerTest, ASessionServesOnlyWithItsIdAndTheKeyOfItsBrowser) {
  auto owner = Started();
  // The token alone is not enough: a post with the right session id and token but another
  // browser's key, or no key, gets the timeout page and ends nothing.
  const std::string token = owner->LastToken();
  Browser other(port);  // another browser that learnt the id, or another site's page
  other.Get("/");
  other.SetSessionId(owner->SessionId());
  auto foreign = other.PostWithToken(token, "Logout");
  EXPECT_EQ(foreign->body, kTimedOut);
  EXPECT_FALSE(foreign->has_header("Set-Cookie"));
  Browser keyless(port);
  keyless.SetSessionId(owner->SessionId());
  EXPECT_EQ(keyless.PostWithToken(token, "Logout")->body, kTimedOut);
  EXPECT_EQ(server->Sessions().Count(), 1u);
  EXPECT_EQ(owner->Post("Button1")->status, 200);
  EXPECT_EQ(PageOf(*owner).calls.size(), 2u);
}

TEST_F(ServerTest, APostWithoutAKeyStartsASessionOfNoKeyAndSetsNone) {
  Browser keyless(port);
  // A raw form post with no key cookie still starts a session, one that is bound to an empty key.
  auto posted = keyless.PostBody("__event=Button1&__start=");
  EXPECT_FALSE(posted->has_header("Set-Cookie"));
  ASSERT_EQ(keyless.SessionId().size(), 32u);
  EXPECT_EQ(PageOf(keyless).calls, (std::vector<std::string>{"click Button1"}));
  // Once the browser sends any key, the keyless session no longer matches in Find and the post
  // gets the timeout page.
  keyless.SetKey(std::string(32, 'a'));
  EXPECT_EQ(keyless.Post("Button1")->body, kTimedOut);
}

TEST_F(ServerTest, EndedOrUnknownSessionGetsTheTimeoutPageAndTheKeyStays) {
  Browser browser(port);
  browser.Get("/");
  // An id that was never issued is treated like an ended session: the timeout page with
  // X-Session-End and no new session.
  browser.SetSessionId("0123456789abcdef0123456789abcdef");
  auto posted = browser.PostWithToken("x", "Button1");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, kTimedOut);
  EXPECT_EQ(posted->get_header_value("X-Session-End"), "1");
  EXPECT_FALSE(posted->has_header("Set-Cookie"));
  EXPECT_EQ(server->Sessions().Count(), 0u);
}

TEST_F(ServerTest, ALoginRenewsTheSessionId) {
  auto browser = Started();
  const std::string before = browser->SessionId();
  const std::string token = browser->LastToken();
  // Logging in renews the session id, so the old id stops being found even with the right key and
  // the current page's token.
  browser->Post("Login", {{"Edit1", "anna"}});
  ASSERT_NE(browser->SessionId(), before);
  EXPECT_TRUE(SessionOf(*browser)->Authenticated());
  Browser thief(port);
  thief.SetKey(browser->Key());
  thief.SetSessionId(before);
  EXPECT_EQ(thief.PostWithToken(browser->LastToken(), "Button1")->body, kTimedOut);
  EXPECT_EQ(browser->Post("Button1")->status, 200);
  EXPECT_EQ(PageOf(*browser).calls.size(), 2u);
  // The page token changes along with the id.
  EXPECT_NE(token, browser->LastToken());
}

TEST_F(ServerTest, StaleOrForeignTokenChangesNothing) {
  auto browser = Started();
  const std::string shown = browser->LastToken();
  // Trace: this foreign token is ignored; the next Post sends the token of the page re-sent after
  // it and counts; the token read before that is now stale and is ignored; the other tab's post
  // with this tab's token is ignored too. That leaves two clicks here and one there.
  browser->PostWithToken("feedfeed", "Button1");
  browser->Post("Button1");  // the token of the page re-sent after the stale post
  browser->PostWithToken(shown, "Button1");
  auto other = Started();
  other->PostWithToken(browser->LastToken(), "Button1");
  EXPECT_EQ(PageOf(*browser).calls, (std::vector<std::string>{"click Button1", "click Button1"}));
  EXPECT_EQ(PageOf(*other).calls, (std::vector<std::string>{"click Button1"}));
}

TEST_F(ServerTest, HandlerFailureAndMessageBoxShowAsAlerts) {
  auto browser = Started();
  auto failed = browser->Post("Fail");
  // The handler's exception text reaches the browser as an alert; PageAlerts reads it back, so the
  // markup and quotes in it must survive as text.
  EXPECT_EQ(webtest::PageAlerts(failed->body), std::vector<std::string>{"Boom <b>\"x\""});
  // A message queued outside a request is delivered with the next answer and then cleared, so the
  // answer after that has an empty alerts list.
  SessionOf(*browser)->ShowMessage("From the message box");
  auto shown = browser->Post("");
  EXPECT_NE(shown->body.find("\"alerts\":[\"From the message box\"]"), std::string::npos);
  EXPECT_NE(browser->Post("")->body.find("\"alerts\":[]"), std::string::npos);  // shown once
}

TEST_F(ServerTest, SentFileIsAnAttachmentAndThePageStays) {
  testsupport::WriteFile(folder.Path() + "VR/WebHelp.pdf", "%PDF-help");
  auto browser = Started();
  PageOf(*browser).fileToSend = folder.Path() + "VR/WebHelp.pdf";
  auto sent = browser->Post("Send");
  EXPECT_EQ(sent->body, "%PDF-help");
  // A sent file goes out as an attachment named after the file, with a content type taken from its
  // extension, and the session's page stays in place.
  EXPECT_EQ(sent->get_header_value("Content-Disposition"), "attachment; filename=\"WebHelp.pdf\"");
  EXPECT_EQ(sent->get_header_value("Content-Type"), "application/pdf");
  EXPECT_FALSE(sent->has_header("Set-Cookie"));
  // Sending the file does not replace the shown page, so the page's token is still accepted
  // afterwards.
  browser->Post("Button1");  // the shown page's token still holds
  EXPECT_EQ(PageOf(*browser).calls, (std::vector<std::string>{"click Button1", "click Button1"}));

  testsupport::WriteFile(folder.Path() + "Temp/Reports/calls-1.csv", "a,b");
  PageOf(*browser).fileToSend = folder.Path() + "Temp/Reports/calls-1.csv";
  // downloadName, when set, replaces the file's own name in Content-Disposition.
  PageOf(*browser).downloadName = "Calls.csv";
  auto named = browser->Post("Send");
  EXPECT_EQ(named->body, "a,b");
  EXPECT_EQ(named->get_header_value("Content-Disposition"), "attachment; filename=\"Calls.csv\"");

  testsupport::WriteFile(folder.Path() + "Temp/Reports/Calls & \"Tags\".csv", "a,b");
  PageOf(*browser).fileToSend = folder.Path() + "Temp/Reports/Calls & \"Tags\".csv";
  PageOf(*browser).downloadName.clear();
  // Quotes go out in the UTF-8 form of the name.
  EXPECT_EQ(
      browser->Post("Send")->get_header_value("Content-Disposition"),
      "attachment; filename=\"Calls & _Tags_.csv\"; filename*=UTF-8''Calls%20&%20%22Tags%22.csv");

  // A file that cannot be opened gives an alert naming the file instead of an attachment.
  PageOf(*browser).fileToSend = folder.Path() + "VR/Missing.pdf";
  auto missing = browser->Post("Send");
  EXPECT_NE(missing->body.find("\"alerts\":[\"Cannot open file \\\"Missing.pdf\\\".\"]"),
            std::string::npos);
}

TEST_F(ServerTest, LogoutEndsTheSession) {
  auto browser = Started();
  auto closed = browser->Post("Logout");
  EXPECT_NE(closed->body.find("<p>Application Closed</p>"), std::string::npos);
  // The closing page has no form, so nothing more can be posted from it.
  EXPECT_EQ(closed->body.find("<form"), std::string::npos);
  EXPECT_EQ(server->Sessions().Count(), 0u);
  EXPECT_EQ(browser->Post("Button1")->body, kTimedOut);
}

TEST_F(ServerTest, IdleSessionsTimeOut) {
  auto browser = Started();
  // Eleven minutes passes the ten-minute life of a session that never logged in, so the explicit
  // EndIdleSessions ends it.
  clock.Advance(11min);
  server->Sessions().EndIdleSessions();
  EXPECT_EQ(server->Sessions().Count(), 0u);
  EXPECT_EQ(browser->Post("Button1")->body, kTimedOut);
}

TEST_F(ServerTest, AtTheCapAVisitorIsTurnedAwayOnlyWhenEverySessionWasUsedWithinAMinute) {
  // A cap of one session: the started user fills it, and the next visitor's first post is refused
  // while the user's session has been used within the last minute.
  StartServer(1);
  auto user = Started();
  Browser next(port);
  next.Get("/");
  auto refused = next.Post("Button1");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "The server is busy. Please try again later.");
  EXPECT_FALSE(refused->has_header("Set-Cookie"));
  // The refusal is written to the server's log file with the cap and the reason.
  EXPECT_NE(testsupport::ReadFile(folder.Path() + "BrimcadeQV.log")
                .find("A new visitor got 503: all 1 sessions that may live at once have been "
                      "used within the last minute."),
            std::string::npos);
  // A flood of them writes a line a second at most, each with the count of those left out.
  const auto flood = std::chrono::steady_clock::now();
  // Forty more refusals in a row, to check that the log is rate-limited.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(next.Post("Button1")->status, 503);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - flood);
  const std::string log = testsupport::ReadFile(folder.Path() + "BrimcadeQV.log");
  // The lazy [^\n]*? lets the optional group capture the "(N more like this)" count when a line
  // carries one.
  const std::regex line("A new visitor got 503[^\n]*?(?: \\((\\d+) more like this\\))?\n");
  int lines = 0, leftOut = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it) {
    ++lines;
    if ((*it)[1].matched) leftOut += std::stoi((*it)[1].str());
  }
  // At most one line per elapsed second, plus one for the first refusal and one for crossing a
  // second boundary.
  EXPECT_LE(lines, 2 + seconds.count());
  // 41 refusals were made in all (1 + 40); it is not an equality because refusals left out since
  // the last written line have not been counted yet.
  EXPECT_LE(lines + leftOut, 41);  // those left out since the last line are yet to be counted
  clock.Advance(2min);
  // After two more minutes the user's session has been idle for over a minute, so the visitor's
  // post takes its place and the user gets the timeout page.
  EXPECT_EQ(next.Post("Button1")->status, 200);  // takes the place of the idle session
  EXPECT_EQ(user->Post("Button1")->body, kTimedOut);
}

// Page code reads the request's cookies and has its answer set one; the browser's key cookie
// is none of its business, and answers that set nothing carry no Set-Cookie.
TEST_F(ServerTest, PageCodeReadsTheRequestsCookiesAndSetsOnesOfItsOwn) {
  auto browser = Started();  // clicked Button1
  // The page's handler sets a cookie of its own named seen, with the value typed into Edit1; only
  // that cookie appears, never the key cookie again.
  const auto set = browser->Post("Cookie", {{"Edit1", "first"}});
  ASSERT_TRUE(set);
  EXPECT_EQ(set->header_values("Set-Cookie"),
            std::vector<std::string>{"seen=first; Max-Age=60; Path=/; HttpOnly; SameSite=Lax"});
  EXPECT_EQ(browser->Cookies()["seen"], "first");
  // An answer whose page code sets no cookie carries no Set-Cookie at all.
  EXPECT_FALSE(browser->Post("Button1")->has_header("Set-Cookie"));
  browser->Post("Cookie", {{"Edit1", "second"}});
  EXPECT_EQ(browser->Cookies()["seen"], "second");
  // A value with a space is refused: no cookie is set and an alert says so, but the handler still
  // ran and recorded the cookie it read.
  const auto refused = browser->Post("Cookie", {{"Edit1", "two words"}});
  EXPECT_FALSE(refused->has_header("Set-Cookie"));
  // Each "cookie" call records the value the request carried: empty on the first post, then
  // "first", then "second".
  EXPECT_EQ(PageOf(*browser).calls,
            (std::vector<std::string>{"click Button1", "cookie ", "click Button1", "cookie first",
                                      "cookie second"}));
  EXPECT_EQ(webtest::PageAlerts(refused->body),
            std::vector<std::string>{"A cookie cannot be named 'seen' or hold 'two words'."});
}

TEST_F(ServerTest, ALoggedFailureStaysOnOneLine) {
  // The failure is written both to the log file and to stderr; stderr is captured so both copies
  // can be compared.
  testing::internal::CaptureStderr();
  web::LogServerError(
      "bad value 1\r\n2026-12-14 00:00:00 forged \xC2\x85\xE2\x80\xA8\xC2\x9B"
      "2J\xFF");
  // Every line break and other non-printing sequence in the message is expected as an escape, so a
  // logged value cannot start a line of its own.
  const std::string escaped =
      "bad value 1\\r\\n2026-12-14 00:00:00 forged \\u0085\\u2028\\u009B2J\\xFF\n";
  EXPECT_NE(testsupport::ReadFile(folder.Path() + "BrimcadeQV.log").find(" " + escaped),
            std::string::npos);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), escaped);
}

// Another site's page may neither log a browser in (a post without a session starts one) nor
// drive or end a session; a direct link is a GET and is served.
TEST_F(ServerTest, APostThatAnotherSiteSentIsRefusedAndRunsNothing) {
  auto tab = Started();
  // A copy of the tab shares its key, session id and token; only the Sec-Fetch-Site header
  // differs.
  Browser forged = *tab;  // the tab's own key, session and page, posted from elsewhere
  forged.AddHeader("Sec-Fetch-Site", "cross-site");
  for (const char* event : {"Button1", "Logout"}) {
    auto refused = forged.Post(event);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << event;
  }
  Browser login(port);
  login.AddHeader("Sec-Fetch-Site", "cross-site");
  EXPECT_EQ(login.Get("/?Recordid=5")->status, 200);
  // A cross-site GET is served, but a cross-site post that would start a session is refused and
  // starts none, so the count stays at one.
  EXPECT_EQ(login.Post("Login", {{"Edit1", "agent"}})->status, 403);
  EXPECT_EQ(server->Sessions().Count(), 1u);
  EXPECT_EQ(PageOf(*tab).calls, std::vector<std::string>{"click Button1"});

  // Same-origin, same-site and "none" are accepted, each starting a session, which brings the
  // count to four with the tab.
  for (const char* site : {"same-origin", "same-site", "none"}) {
    Browser visitor(port);
    visitor.AddHeader("Sec-Fetch-Site", site);
    visitor.Get("/");
    EXPECT_EQ(visitor.Post("Button1")->status, 200) << site;
  }
  EXPECT_EQ(tab->Post("Button1")->status, 200);  // without the header, as older browsers post
  EXPECT_EQ(server->Sessions().Count(), 4u);
}

// A HEAD request gets the GET answer's header without its body, and the connection goes on.
TEST_F(ServerTest, HeadIsAnsweredAsGetWithoutTheBody) {
  webtest::Connection connection(port);
  ASSERT_TRUE(connection.Send("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Receive(true) reads a header-only answer, so the connection can carry the GET that follows on
  // the same socket.
  auto head = connection.Receive(true);
  ASSERT_TRUE(head);
  ASSERT_TRUE(connection.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto get = connection.Receive();
  ASSERT_TRUE(get);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->get_header_value("Content-Type"), get->get_header_value("Content-Type"));
  // The HEAD answer's Content-Length is the length of the GET body it stands for.
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(get->body.size()));
  EXPECT_EQ(get->body.rfind("<!DOCTYPE html>", 0), 0u);
  ASSERT_TRUE(connection.Send("HEAD /nothing HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(connection.Receive(true)->status, 404);
  // Neither HEAD nor GET starts a session.
  EXPECT_EQ(server->Sessions().Count(), 0u);
  webtest::Connection old(port);  // HTTP/1.0 has no Host to send
  // An HTTP/1.0 request without a Host header is still answered.
  ASSERT_TRUE(old.Send("HEAD / HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(old.Receive(true)->status, 200);
}

TEST_F(ServerTest, OneRequestOfASessionAtATimeSessionsInParallel) {
  std::vector<std::unique_ptr<Browser>> tabs;
  for (int i = 0; i < 4; ++i) tabs.push_back(Started());
  // inside counts renders running now; most keeps the highest count seen since the last reset.
  std::atomic<int> inside{0}, most{0};
  std::atomic<bool> parallel{false};
  // Where requests may run in parallel a render waits until another has come in beside it, so
  // that a slow start of the requests' threads cannot hide the overlap; else it lasts 30 ms.
  TestPage::whileRendering = [&] {
    const int now = ++inside;
    int seen = most;
    // Raises most to now unless another thread has already raised it higher; a failed
    // compare_exchange_weak reloads seen and the loop tries again.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    const auto end = std::chrono::steady_clock::now() + (parallel ? 10s : 30ms);
    // In parallel mode the render waits up to ten seconds but stops as soon as two renders have
    // overlapped; in serial mode each render just lasts 30 ms, giving a concurrent request of the
    // same session time to slip in beside it.
    while (std::chrono::steady_clock::now() < end && !(parallel && most > 1)) {
      std::this_thread::sleep_for(1ms);
    }
    --inside;
  };
  // Posts once from each listed tab on its own thread and returns the most renders that ran at
  // once. parallel is true only when the list holds different tabs.
  const auto overlap = [&](const std::vector<Browser*>& posting) {
    most = 0;
    parallel = posting.front() != posting.back();
    std::vector<std::thread> requests;
    for (Browser* tab : posting) {
      requests.emplace_back([&, tab] {
        // A fresh Browser per thread, carrying the tab's key and session id, so no Browser is
        // shared between threads.
        Browser copy(port);
        copy.SetKey(tab->Key());
        copy.SetSessionId(tab->SessionId());
        // A post with only the session id, the same resume post that
        // ANewPageOrAResumedOneComesWhole shows answering with the whole page.
        copy.PostBody("__session=" + tab->SessionId());
      });
    }
    for (auto& request : requests) request.join();
    return most.load();
  };
  // Four posts of one session must never overlap (most stays 1); four different sessions must
  // overlap.
  EXPECT_EQ(overlap(std::vector<Browser*>(4, tabs[0].get())), 1);
  EXPECT_GT(overlap({tabs[0].get(), tabs[1].get(), tabs[2].get(), tabs[3].get()}), 1);
  TestPage::whileRendering = nullptr;
}

TEST_F(ServerTest, PicturesAreServedToAnyone) {
  Browser browser(port);
  const std::string html = browser.Get("/")->body;
  const size_t at = html.find("/pic/");
  ASSERT_NE(at, std::string::npos);
  // The picture URL is cut from the page's HTML up to the next quote and fetched with no key or
  // session.
  const std::string url = html.substr(at, html.find('"', at) - at);
  auto picture = webtest::Fetch(port, "GET", url);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/svg+xml");
  // An unknown picture id gets 404.
  EXPECT_EQ(webtest::Fetch(port, "GET", "/pic/0123")->status, 404);
}

// ---- answers in place ----

class InPlaceTest : public ServerTest {
 protected:
  std::unique_ptr<Browser> tab;
  void SetUp() override {
    ServerTest::SetUp();
    tab = Started();
    // In-place mode makes the browser ask for JSON answers holding only what changed, instead of a
    // whole page.
    tab->SetInPlace(true);
  }
  nlohmann::json Event(const std::string& event,
                       const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    auto answer = tab->Post(event, fields);
    // Every in-place answer is JSON; the content type is checked before parsing.
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json; charset=utf-8");
    return nlohmann::json::parse(answer->body);
  }
  // Each entry of "parts" is an array whose first element is the replaced control's name and whose
  // second is its new HTML; a missing "parts" gives an empty list.
  static std::vector<std::string> Replaced(const nlohmann::json& answer) {
    std::vector<std::string> names;
    for (const auto& part : answer.value("parts", nlohmann::json::array())) {
      names.push_back(part[0].get<std::string>());
    }
    return names;
  }
};

TEST_F(InPlaceTest, AnEventAnswersWithWhatItChangedOnly) {
  auto answer = Event("Button1", {{"Edit1", "typed"}});
  EXPECT_EQ(answer["page"], tab->LastToken());
  EXPECT_EQ(answer["session"], tab->SessionId());
  EXPECT_EQ(answer["title"], "Test <page>");
  EXPECT_EQ(answer["width"], 800);
  EXPECT_FALSE(answer.contains("whole"));
  // The edit's text came from the browser, so sending it back would replace nothing.
  EXPECT_EQ(Replaced(answer), std::vector<std::string>{});  // the typed text is the browser's
  PageOf(*tab).Find<web::Label>("Caption1").Caption = "Changed";
  answer = Event("Reset", {{"Edit1", "typed"}});  // its handler empties the edit
  // The caption was changed directly and the Reset handler emptied the edit, so both controls come
  // back, in this order.
  EXPECT_EQ(Replaced(answer), (std::vector<std::string>{"Caption1", "Edit1"}));
  EXPECT_NE(answer["parts"][0][1].get<std::string>().find(">Changed</span>"), std::string::npos);
}

TEST_F(InPlaceTest, APlayerThatNoEventTouchesKeepsPlaying) {
  testsupport::WriteFile(folder.Path() + "Files/A.wav", "RIFF");
  auto& player = PageOf(*tab).Find<web::MediaPlayer>("Player1");
  player.SetFileName(folder.Path() + "Files/A.wav");
  // Setting the file changes the player, so it is replaced once.
  EXPECT_EQ(Replaced(Event("Button1")), std::vector<std::string>{"Player1"});
  PageOf(*tab).Find<web::Grid>("Grid1").SetTotalRows(4);
  // Paging the grid replaces only the grid; the player is left alone and keeps playing.
  EXPECT_EQ(Replaced(Event("Grid1.next")), std::vector<std::string>{"Grid1"});
  // Setting the same file again counts as a change and replaces the player once more.
  player.SetFileName(folder.Path() + "Files/A.wav");  // the same call played again
  EXPECT_EQ(Replaced(Event("Button1")), std::vector<std::string>{"Player1"});
  player.Visible = false;  // the region around it shows one child less: it goes whole
  // Hiding the player changes its region's set of children, so the whole Body is sent instead of
  // the player alone.
  EXPECT_EQ(Replaced(Event("Button1")), std::vector<std::string>{"Body"});
}

TEST_F(InPlaceTest, ANewPageOrAResumedOneComesWhole) {
  // With the session authenticated, the Switch handler opens a new page, and a new page is sent
  // whole.
  SessionOf(*tab)->SetAuthenticated(true);
  auto answer = Event("Switch");
  EXPECT_TRUE(answer.contains("whole"));
  EXPECT_EQ(answer["whole"].get<std::string>().rfind("<div id=\"__page\"", 0), 0u);
  // A resume post carrying only the session id also gets the whole page.
  auto resumed = tab->PostBody("__session=" + tab->SessionId());
  EXPECT_TRUE(nlohmann::json::parse(resumed->body).contains("whole"));
}

TEST_F(InPlaceTest, TheAnswerNamesTheTimersThatRun) {
  EXPECT_EQ(Event("Button1")["timers"], nlohmann::json::object());
  PageOf(*tab).Find<web::Timer>("Timer1").Enabled = true;
  // The timers map gives each enabled timer's name and interval; an empty object means none runs.
  EXPECT_EQ(Event("Button1")["timers"], (nlohmann::json{{"Timer1", 100}}));
  EXPECT_EQ(Event("Timer1")["timers"], nlohmann::json::object());  // its handler stops it
}

TEST_F(InPlaceTest, ChangesAfterAnAttachmentReachTheBrowserWithTheNextAnswer) {
  testsupport::WriteFile(folder.Path() + "VR/WebHelp.pdf", "%PDF-help");
  PageOf(*tab).fileToSend = folder.Path() + "VR/WebHelp.pdf";
  PageOf(*tab).Find<web::Label>("Caption1").Caption = "While sending";
  // A file answer is not JSON, so the caption changed before it is held back.
  EXPECT_EQ(tab->Post("Send")->body, "%PDF-help");
  // The held change arrives in the next in-place answer.
  EXPECT_EQ(Replaced(Event("Button1")), std::vector<std::string>{"Caption1"});
}

TEST_F(InPlaceTest, AFreshSessionAnswersInPlaceForItsStartPage) {
  Browser visitor(port);
  visitor.Get("/");
  visitor.SetInPlace(true);
  // A first post in in-place mode starts the session and still answers with parts rather than the
  // whole page.
  auto answer = nlohmann::json::parse(visitor.Post("Button1", {{"Edit1", "typed"}})->body);
  EXPECT_FALSE(answer.contains("whole"));
  EXPECT_EQ(answer["session"], visitor.SessionId());
}

// ---- the session manager ----

class CountingState : public web::SessionState {
 public:
  // Holds a reference to the fixture's counter, so the counter must outlive every session that
  // carries this state.
  explicit CountingState(std::atomic<int>& rests) : rests_(rests) {}
  void Enter() override {}
  void Leave() override {}
  // Rest only counts calls, so tests can see how often the manager rests a session; Enter and
  // Leave do nothing.
  void Rest() override { ++rests_; }

 private:
  std::atomic<int>& rests_;
};

class SessionLifeTest : public ::testing::Test {
 protected:
  TestClock clock;
  std::atomic<int> rests{0};
  std::unique_ptr<web::SessionManager> sessions;

  void Make(size_t limit) {
    auto options = TestSessions(clock, limit);
    // Every session started by this manager carries a CountingState sharing the one rests counter.
    options.newState = [this](web::Session&) { return std::make_unique<CountingState>(rests); };
    sessions = std::make_unique<web::SessionManager>(options);
  }
  bool Live(const std::shared_ptr<web::Session>& session) const { return sessions->Live(*session); }
  // Logs the session in, reports the login to the manager, which renews the id and counts the
  // session against the user's share, then touches it so its idle time starts now.
  std::shared_ptr<web::Session> LoggedIn(const std::string& user) {
    auto session = sessions->Start({});
    session->LogIn(user);
    sessions->LoggedIn(*session);
    sessions->Touch(*session);
    return session;
  }
};

TEST_F(SessionLifeTest, ASessionThatNeverLoggedInLivesTenMinutesALoggedInOneSixHundred) {
  Make(10);
  auto visitor = sessions->Start({});
  auto user = LoggedIn("anna");
  auto loggedOut = LoggedIn("bert");
  loggedOut->SetAuthenticated(false);  // a failed login later: it has logged in all the same
  auto busy = sessions->Start({});
  // A session whose request is running is never ended for being idle.
  ASSERT_TRUE(busy->TryEnter({}));  // its request runs

  // At ten minutes nothing has ended; at eleven the never-logged-in visitor has gone.
  clock.Advance(10min);
  sessions->EndIdleSessions();
  EXPECT_EQ(sessions->Count(), 4u);
  clock.Advance(1min);
  sessions->EndIdleSessions();
  EXPECT_FALSE(Live(visitor));
  EXPECT_TRUE(Live(busy));
  EXPECT_TRUE(Live(user) && Live(loggedOut));

  sessions->Touch(*user);
  // user was touched at 11 minutes and loggedOut was last used at 0, so after 590 more minutes
  // they have been idle 590 and 601 minutes; only loggedOut passes 600.
  clock.Advance(590min);  // the user's last request 590 minutes ago, loggedOut's 601
  sessions->EndIdleSessions();
  EXPECT_TRUE(Live(user));
  EXPECT_FALSE(Live(loggedOut));
  clock.Advance(11min);
  sessions->EndIdleSessions();
  EXPECT_FALSE(Live(user));
  EXPECT_TRUE(Live(busy));
}

TEST_F(SessionLifeTest, AtTheCapTheLongestIdleSessionIdleOverAMinuteMakesRoom) {
  Make(3);
  auto user = LoggedIn("anna");
  auto older = sessions->Start({});
  auto newer = sessions->Start({});
  // With all three slots used within the last minute, Start refuses and returns null.
  EXPECT_EQ(sessions->Start({}), nullptr);  // none has been idle for a minute yet
  clock.Advance(2min);
  // At 2 minutes user and newer have both been idle for 2; older has just been used.
  sessions->Touch(*older);  // now `newer` has waited longest of those that never logged in

  // Trace: newer is taken rather than the logged-in user.
  auto fourth = sessions->Start({});
  ASSERT_TRUE(fourth);
  EXPECT_FALSE(Live(newer));
  EXPECT_TRUE(Live(user) && Live(older) && Live(fourth));

  clock.Advance(2min);
  // After two more minutes user has been idle 4 minutes and is the only session not inside a
  // request.
  ASSERT_TRUE(older->TryEnter({}));  // a session whose request runs is never taken
  ASSERT_TRUE(fourth->TryEnter({}));
  auto fifth = sessions->Start({});  // so the logged-in user's session goes
  ASSERT_TRUE(fifth);
  EXPECT_FALSE(Live(user));
  // Every remaining session is either inside a request or was used within the minute, so Start
  // refuses again.
  EXPECT_EQ(sessions->Start({}), nullptr);
  EXPECT_EQ(sessions->Count(), 3u);
}

TEST_F(SessionLifeTest, AUserHoldsAtMostItsShareOfLoggedInSessions) {
  Make(10);
  auto first = LoggedIn("anna");
  clock.Advance(1min);
  auto second = LoggedIn("anna");
  auto other = LoggedIn("bert");
  clock.Advance(1min);
  // After this touch, second has been idle 1 minute and first 0, so the third login of anna pushes
  // out second.
  sessions->Touch(*first);  // `second` is now anna's longest-idle session
  auto third = LoggedIn("anna");
  EXPECT_FALSE(Live(second));
  EXPECT_TRUE(Live(first) && Live(third) && Live(other));
  EXPECT_EQ(sessions->Count(), 3u);
}

TEST_F(SessionLifeTest, ANewIdLeavesTheOldOneUnfoundAndTheKeyIsChecked) {
  Make(10);
  auto session = sessions->Start({}, "k1");
  const std::string before = session->Id();
  EXPECT_EQ(sessions->Find(before, "k1"), session);
  EXPECT_EQ(sessions->Find(before, "k2"), nullptr);
  // Without a key the session is not found; the key must match exactly.
  EXPECT_EQ(sessions->Find(before), nullptr);
  EXPECT_EQ(sessions->FindByMediaHandle(session->MediaHandle(), "k1"), session);
  // The media handle lookup checks the key the same way.
  EXPECT_EQ(sessions->FindByMediaHandle(session->MediaHandle(), ""), nullptr);
  session->LogIn("anna");
  sessions->LoggedIn(*session);
  // The login renewed the id, so the old one is no longer found; the media handle stays the same
  // across the renewal.
  EXPECT_EQ(sessions->Find(before, "k1"), nullptr);
  EXPECT_EQ(sessions->Find(session->Id(), "k1"), session);
  EXPECT_EQ(sessions->FindByMediaHandle(session->MediaHandle(), "k1"), session);
}

TEST_F(SessionLifeTest, AnIdleSessionRestsOnceUntilItIsUsedAgain) {
  Make(10);
  auto idle = sessions->Start({});
  auto busy = sessions->Start({});
  ASSERT_TRUE(busy->TryEnter({}));
  clock.Advance(2min);
  sessions->EndIdleSessions();
  // Only the idle session rests; the busy one is inside a request.
  EXPECT_EQ(rests, 1);
  // A second pass does not rest it again; it rests again only after it has been used.
  sessions->EndIdleSessions();
  EXPECT_EQ(rests, 1);
  sessions->Touch(*idle);
  busy->Leave();
  sessions->Touch(*busy);
  clock.Advance(2min);
  sessions->EndIdleSessions();
  // Both were used again, then idle for 2 minutes, so both rest: 1 + 2 = 3. Resting does not end
  // them.
  EXPECT_EQ(rests, 3);
  EXPECT_TRUE(Live(idle) && Live(busy));
}

class MediaTest : public ServerTest {
 protected:
  std::unique_ptr<Browser> owner;
  std::string media;
  Browser& client() { return *owner; }

  void SetUp() override {
    ServerTest::SetUp();
    std::string bytes;
    // 100 bytes cycling through the alphabet, so byte n is 'A' + n % 26.
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>('A' + i % 26);
    testsupport::WriteFile(folder.Path() + "Files/Recording7.wav", bytes);
    owner = Started();
    // The player serves only while the session is authenticated, as the last checks of
    // OnlyTheSessionsShownPlayerServesToItsBrowser show.
    SessionOf(client())->SetAuthenticated(true);
    auto& player = PageOf(client()).Find<web::MediaPlayer>("Player1");
    player.SetFileName(folder.Path() + "Files/Recording7.wav");
    // The media URL is the session's media handle followed by the player's token.
    media = "/media/" + SessionOf(client())->MediaHandle() + player.MediaToken();
  }
};

struct RangeCase {
  const char* range;
  int status;
  const char* contentRange;
  size_t length;
};

// Names each parameter by its range text, or "no range", in the test output.
void PrintTo(const RangeCase& v, std::ostream* out) {
  std::ostream& os = *out;
  os << (*v.range ? v.range : "no range");
}

class MediaRangeTest : public MediaTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(MediaRangeTest, AnswersRanges) {
  const RangeCase& c = GetParam();
  webtest::Headers headers;
  // An empty range string means the request carries no Range header.
  if (*c.range) headers.emplace_back("Range", c.range);
  auto answer = client().Get(media, headers);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, c.status);
  EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange);
  EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_EQ(answer->body.size(), c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, MediaRangeTest,
    ::testing::Values(RangeCase{"", 200, "", 100}, RangeCase{"bytes=0-9", 206, "bytes 0-9/100", 10},
                      RangeCase{"bytes=95-", 206, "bytes 95-99/100", 5},
                      RangeCase{"bytes=-3", 206, "bytes 97-99/100", 3},
                      RangeCase{"bytes=90-1000", 206, "bytes 90-99/100", 10},
                      RangeCase{"bytes=100-", 416, "bytes */100", 0},
                      RangeCase{"bytes=150-160", 416, "bytes */100", 0},
                      RangeCase{"bytes=-0", 416, "bytes */100", 0},
                      RangeCase{"bytes=0-1,5-6", 200, "", 100},
                      RangeCase{"bytes=abc", 200, "", 100}, RangeCase{"bytes=5-2", 200, "", 100},
                      RangeCase{"items=0-9", 200, "", 100},
                      // Positions past what 64 bits hold lie past the end.
                      RangeCase{"bytes=18446744073709551615-", 416, "bytes */100", 0},
                      RangeCase{"bytes=99999999999999999999999-", 416, "bytes */100", 0},
                      RangeCase{"bytes=100-99999999999999999999999", 416, "bytes */100", 0},
                      RangeCase{"bytes=90-18446744073709551616", 206, "bytes 90-99/100", 10},
                      RangeCase{"bytes=-99999999999999999999999", 206, "bytes 0-99/100", 100}));

// Bytes 26 to 28 are 'A' + 0, 1 and 2, so "ABC".
TEST_F(MediaTest, ServesTheRightBytes) {
  auto answer = client().Get(media, {{"Range", "bytes=26-28"}});
  EXPECT_EQ(answer->body, "ABC");
  EXPECT_EQ(answer->get_header_value("Content-Type"), "audio/wav");
}

TEST_F(MediaTest, HeadTellsTheSizeOfTheFileOrRangeAndSendsNoneOfIt) {
  webtest::Connection connection(port);
  // A raw connection has no cookie store, so the key cookie is written into the request by hand.
  const std::string request =
      "HEAD " + media + " HTTP/1.1\r\nHost: x\r\nCookie: QVKEY=" + client().Key() + "\r\n";
  ASSERT_TRUE(connection.Send(request + "\r\n"));
  auto whole = connection.Receive(true);
  ASSERT_TRUE(connection.Send(request + "Range: bytes=90-\r\n\r\n"));
  auto part = connection.Receive(true);
  ASSERT_TRUE(connection.Send(request + "Range: bytes=100-\r\n\r\n"));
  auto past = connection.Receive(true);
  ASSERT_TRUE(whole && part && past);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->get_header_value("Content-Length"), "100");
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->get_header_value("Content-Length"), "10");
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 90-99/100");
  EXPECT_EQ(past->status, 416);
  // The connection still serves a ranged GET correctly after the HEAD requests.
  EXPECT_EQ(client().Get(media, {{"Range", "bytes=26-28"}})->body, "ABC");
}

TEST_F(MediaTest, OnlyTheSessionsShownPlayerServesToItsBrowser) {
  Browser stranger(port);
  EXPECT_EQ(stranger.Get(media)->status, 404);  // no key
  stranger.Get("/");
  EXPECT_EQ(stranger.Get(media)->status, 404);  // another browser
  // A second tab of the same browser, whose own player plays the same file.
  auto tab = Started(client().Key());           // another tab of the same browser
  auto& other = PageOf(*tab).Find<web::MediaPlayer>("Player1");
  SessionOf(*tab)->SetAuthenticated(true);
  other.SetFileName(folder.Path() + "Files/Recording7.wav");
  // Another tab's player token joined to this session's handle gives 404, so a token is bound to
  // its own session.
  EXPECT_EQ(
      client().Get("/media/" + SessionOf(client())->MediaHandle() + other.MediaToken())->status,
      404);
  EXPECT_EQ(client().Get("/media/0123abcd")->status, 404);
  EXPECT_EQ(client().Get(media.substr(0, media.size() - 1))->status, 404);
  EXPECT_EQ(client().Get("/Files/Recording7.wav")->status, 404);
  // A hidden player stops serving, and so does a session that is no longer authenticated.
  PageOf(client()).Find<web::MediaPlayer>("Player1").Visible = false;
  EXPECT_EQ(client().Get(media)->status, 404);
  PageOf(client()).Find<web::MediaPlayer>("Player1").Visible = true;
  SessionOf(client())->SetAuthenticated(false);
  EXPECT_EQ(client().Get(media)->status, 404);
}

}  // namespace
