#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestProgramFolder.h"
#include "WebTestSupport.h"
#include "web/Media.h"
#include "web/ServerLog.h"

namespace {

using webtest::Browser;
using webtest::TestPage;
using namespace std::chrono_literals;

// A clock that moves only when the test moves it.
class TestClock {
 public:
  web::Session::Clock::time_point Now() const {
    return web::Session::Clock::time_point(web::Session::Clock::duration(ticks_.load()));
  }
  void Advance(std::chrono::minutes minutes) {
    ticks_ += std::chrono::duration_cast<web::Session::Clock::duration>(minutes).count();
  }

 private:
  std::atomic<web::Session::Clock::rep> ticks_{1};
};

web::SessionManager::Options TestSessions(TestClock& clock, size_t limit) {
  web::SessionManager::Options options;
  options.limit = limit;
  options.reapInterval = 24h;  // the tests end idle sessions themselves
  options.now = [&clock] { return clock.Now(); };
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
    server.reset();
    web::ServerOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.threads = 4;
    options.timeoutPage = folder.Path() + "VR/Timeout.html";
    options.sessions = TestSessions(clock, sessionLimit);
    server = std::make_unique<web::Server>(options);
    port = server->StartInBackground();
  }

  void SetUp() override {
    testsupport::WriteFile(folder.Path() + "VR/Timeout.html", "<p>Timed out here</p>");
    StartServer();
  }

  std::shared_ptr<web::Session> SessionOf(const Browser& browser) {
    return server->Sessions().Find(browser.Cookie());
  }
  TestPage& PageOf(const Browser& browser) {
    return dynamic_cast<TestPage&>(*SessionOf(browser)->ActivePage());
  }
};

TEST_F(ServerTest, NewSessionGetsItsCookieAndStartPage) {
  Browser browser(port);
  auto first = browser.Get("/");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  const std::string cookie = first->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
  EXPECT_EQ(browser.Cookie().size(), 32u);
  EXPECT_NE(first->body.find("Test &lt;page&gt;"), std::string::npos);
  auto again = browser.Get("/", {{"Accept-Encoding", "gzip, deflate, br"}});
  EXPECT_FALSE(again->has_header("Set-Cookie"));
  EXPECT_FALSE(again->has_header("Content-Encoding"));
  EXPECT_EQ(server->Sessions().Count(), 1u);
  Browser other(port);
  other.Get("/");
  EXPECT_NE(other.Cookie(), browser.Cookie());
  EXPECT_EQ(server->Sessions().Count(), 2u);
}

TEST_F(ServerTest, EndedOrUnknownSessionGetsTheTimeoutPage) {
  Browser browser(port);
  const std::string ended = "0123456789abcdef0123456789abcdef";
  browser.SetCookie(ended);
  auto got = browser.Get("/");
  browser.SetCookie(ended);
  auto posted = browser.PostWithToken("x", "Button1");
  for (const auto* result : {&got, &posted}) {
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->body, "<p>Timed out here</p>");
    EXPECT_NE((*result)->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
  }
  EXPECT_EQ(server->Sessions().Count(), 0u);
}

TEST_F(ServerTest, StartParametersAlwaysStartANewSession) {
  Browser browser(port);
  browser.Get("/");
  const std::string first = browser.Cookie();
  browser.Get("/?plain=1");
  EXPECT_EQ(browser.Cookie(), first);
  browser.Get("/?Recordid=5&x=a%20b");
  EXPECT_NE(browser.Cookie(), first);
  EXPECT_EQ(server->Sessions().Count(), 1u);
  EXPECT_EQ(SessionOf(browser)->StartParameters(),
            (std::vector<std::string>{"Recordid=5", "x=a b"}));
  browser.Get("/?FindCalls=0123456789");
  EXPECT_EQ(SessionOf(browser)->StartParameters(),
            (std::vector<std::string>{"FindCalls=0123456789"}));
}

TEST_F(ServerTest, StaleOrForeignTokenChangesNothing) {
  Browser browser(port);
  browser.Get("/");
  const std::string shown = browser.LastToken();
  browser.PostWithToken("feedfeed", "Button1");
  browser.Post("Button1");  // the token of the page re-sent after the stale post
  browser.PostWithToken(shown, "Button1");
  Browser other(port);
  other.Get("/");
  other.PostWithToken(browser.LastToken(), "Button1");
  EXPECT_EQ(PageOf(browser).calls, (std::vector<std::string>{"click Button1"}));
  EXPECT_TRUE(PageOf(other).calls.empty());
}

TEST_F(ServerTest, HandlerFailureAndMessageBoxShowAsAlerts) {
  Browser browser(port);
  browser.Get("/");
  auto failed = browser.Post("Fail");
  EXPECT_NE(failed->body.find("alert(\"Boom \\u003cb\\u003e\\\"x\\\"\")"), std::string::npos);
  SessionOf(browser)->ShowMessage("From the message box");
  auto shown = browser.Get("/");
  EXPECT_NE(shown->body.find("alert(\"From the message box\")"), std::string::npos);
  EXPECT_EQ(browser.Get("/")->body.find("alert("), std::string::npos);  // shown once
}

TEST_F(ServerTest, SentFileIsAnAttachmentAndThePageStays) {
  testsupport::WriteFile(folder.Path() + "VR/WebHelp.pdf", "%PDF-help");
  Browser browser(port);
  browser.Get("/");
  PageOf(browser).fileToSend = folder.Path() + "VR/WebHelp.pdf";
  auto sent = browser.Post("Send");
  EXPECT_EQ(sent->body, "%PDF-help");
  EXPECT_EQ(sent->get_header_value("Content-Disposition"), "attachment; filename=\"WebHelp.pdf\"");
  EXPECT_EQ(sent->get_header_value("Content-Type"), "application/pdf");
  browser.Post("Button1");  // the shown page's token still holds
  EXPECT_EQ(PageOf(browser).calls, (std::vector<std::string>{"click Button1"}));

  // Under a download name of its own, answering a named request with the cookie that frees
  // the page.
  testsupport::WriteFile(folder.Path() + "Temp/Reports/calls-1.csv", "a,b");
  PageOf(browser).fileToSend = folder.Path() + "Temp/Reports/calls-1.csv";
  PageOf(browser).downloadName = "Calls.csv";
  auto named = browser.Post("Send", {{"__request", "r42"}});
  EXPECT_EQ(named->body, "a,b");
  EXPECT_EQ(named->get_header_value("Content-Disposition"), "attachment; filename=\"Calls.csv\"");
  EXPECT_EQ(named->get_header_value("Set-Cookie").substr(0, 13), "QVANSWER=r42;");

  testsupport::WriteFile(folder.Path() + "Temp/Reports/Calls & \"Tags\".csv", "a,b");
  PageOf(browser).fileToSend = folder.Path() + "Temp/Reports/Calls & \"Tags\".csv";
  PageOf(browser).downloadName.clear();
  // Quotes go out in the UTF-8 form of the name.
  EXPECT_EQ(
      browser.Post("Send")->get_header_value("Content-Disposition"),
      "attachment; filename=\"Calls & _Tags_.csv\"; filename*=UTF-8''Calls%20&%20%22Tags%22.csv");

  PageOf(browser).fileToSend = folder.Path() + "VR/Missing.pdf";
  auto missing = browser.Post("Send");
  EXPECT_NE(missing->body.find("alert(\"Cannot open file \\\"Missing.pdf\\\".\")"),
            std::string::npos);
}

TEST_F(ServerTest, LogoutEndsTheSession) {
  Browser browser(port);
  browser.Get("/");
  const std::string cookie = browser.Cookie();
  auto closed = browser.Post("Logout");
  EXPECT_NE(closed->body.find("<p>Application Closed</p>"), std::string::npos);
  EXPECT_EQ(closed->body.find("<form"), std::string::npos);
  EXPECT_EQ(server->Sessions().Count(), 0u);
  browser.SetCookie(cookie);
  EXPECT_EQ(browser.Get("/")->body, "<p>Timed out here</p>");
}

TEST_F(ServerTest, IdleSessionsTimeOut) {
  Browser browser(port);
  browser.Get("/");
  clock.Advance(11min);
  server->Sessions().EndIdleSessions();
  EXPECT_EQ(server->Sessions().Count(), 0u);
  EXPECT_EQ(browser.Get("/")->body, "<p>Timed out here</p>");
}

TEST_F(ServerTest, BeyondTheSessionLimitANewVisitorIsTurnedAwayWhenAllHaveLoggedIn) {
  StartServer(1);
  Browser user(port), visitor(port), next(port);
  user.Get("/");
  visitor.Get("/");  // takes the place of the user's session, which never logged in
  EXPECT_EQ(user.Get("/")->body, "<p>Timed out here</p>");
  SessionOf(visitor)->SetAuthenticated(true);
  auto refused = next.Get("/");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "The server is busy. Please try again later.");
  EXPECT_FALSE(refused->has_header("Set-Cookie"));
  EXPECT_NE(
      testsupport::ReadFile(folder.Path() + "BrimcadeQV.log")
          .find("A new visitor got 503: all 1 sessions that may live at once have logged in."),
      std::string::npos);
  EXPECT_EQ(visitor.Get("/")->status, 200);
}

TEST_F(ServerTest, ALoggedFailureStaysOnOneLine) {
  web::LogServerError("bad value 1\r\n2026-12-14 00:00:00 forged");
  EXPECT_NE(testsupport::ReadFile(folder.Path() + "BrimcadeQV.log")
                .find(" bad value 1\\r\\n2026-12-14 00:00:00 forged\n"),
            std::string::npos);
}

TEST_F(ServerTest, OneRequestOfASessionAtATimeSessionsInParallel) {
  std::atomic<int> inside{0}, most{0};
  TestPage::whileRendering = [&] {
    const int now = ++inside;
    int seen = most;
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --inside;
  };
  const auto overlap = [&](const std::vector<std::string>& cookies) {
    most = 0;
    std::vector<std::thread> requests;
    for (const auto& cookie : cookies) {
      requests.emplace_back([&, cookie] {
        Browser browser(port);
        browser.SetCookie(cookie);
        browser.Get("/");
      });
    }
    for (auto& request : requests) request.join();
    return most.load();
  };
  std::vector<std::string> sessions;
  for (int i = 0; i < 4; ++i) {
    Browser browser(port);
    browser.Get("/");
    sessions.push_back(browser.Cookie());
  }
  EXPECT_EQ(overlap(std::vector<std::string>(4, sessions[0])), 1);
  EXPECT_GT(overlap(sessions), 1);
  TestPage::whileRendering = nullptr;
}

TEST_F(ServerTest, PicturesAreServedToAnyone) {
  Browser browser(port);
  const std::string html = browser.Get("/")->body;
  const size_t at = html.find("/pic/");
  ASSERT_NE(at, std::string::npos);
  const std::string url = html.substr(at, html.find('"', at) - at);
  auto picture = webtest::Fetch(port, "GET", url);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/svg+xml");
  EXPECT_EQ(webtest::Fetch(port, "GET", "/pic/0123")->status, 404);
}

class SessionLifeTest : public ::testing::Test {
 protected:
  TestClock clock;
  std::unique_ptr<web::SessionManager> sessions;

  void Make(size_t limit) {
    sessions = std::make_unique<web::SessionManager>(TestSessions(clock, limit));
  }
  bool Live(const std::shared_ptr<web::Session>& session) const {
    return sessions->Find(session->Id()) == session;
  }
};

TEST_F(SessionLifeTest, ASessionThatNeverLoggedInLivesTenMinutesALoggedInOneSixHundred) {
  Make(10);
  auto visitor = sessions->Start({});
  auto user = sessions->Start({});
  user->SetAuthenticated(true);
  auto loggedOut = sessions->Start({});
  loggedOut->SetAuthenticated(true);
  loggedOut->SetAuthenticated(false);  // a failed login later: it has logged in all the same
  auto busy = sessions->Start({});
  ASSERT_TRUE(busy->TryEnter({}));  // its request runs

  clock.Advance(10min);
  sessions->EndIdleSessions();
  EXPECT_EQ(sessions->Count(), 4u);
  clock.Advance(1min);
  sessions->EndIdleSessions();
  EXPECT_FALSE(Live(visitor));
  EXPECT_TRUE(Live(busy));
  EXPECT_TRUE(Live(user) && Live(loggedOut));

  sessions->Touch(*user);
  clock.Advance(590min);  // the user's last request 590 minutes ago, loggedOut's 601
  sessions->EndIdleSessions();
  EXPECT_TRUE(Live(user));
  EXPECT_FALSE(Live(loggedOut));
  clock.Advance(11min);
  sessions->EndIdleSessions();
  EXPECT_FALSE(Live(user));
}

TEST_F(SessionLifeTest, ANewSessionBeyondTheLimitEndsTheLongestIdleOneThatNeverLoggedIn) {
  Make(3);
  auto user = sessions->Start({});
  user->SetAuthenticated(true);
  clock.Advance(1min);
  auto older = sessions->Start({});
  clock.Advance(1min);
  auto newer = sessions->Start({});
  clock.Advance(1min);
  sessions->Touch(*older);  // now `newer` has waited longest

  auto fourth = sessions->Start({});
  ASSERT_TRUE(fourth);
  EXPECT_FALSE(Live(newer));
  EXPECT_TRUE(Live(user) && Live(older) && Live(fourth));
  EXPECT_EQ(sessions->Count(), 3u);

  ASSERT_TRUE(older->TryEnter({}));  // a session whose request runs is never taken
  fourth->SetAuthenticated(true);
  EXPECT_EQ(sessions->Start({}), nullptr);
  EXPECT_EQ(sessions->Count(), 3u);
}

class MediaTest : public ServerTest {
 protected:
  std::unique_ptr<Browser> owner;
  std::string media;
  Browser& client() { return *owner; }

  void SetUp() override {
    ServerTest::SetUp();
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>('A' + i % 26);
    testsupport::WriteFile(folder.Path() + "Files/Recording7.wav", bytes);
    owner = std::make_unique<Browser>(port);
    client().Get("/");
    SessionOf(client())->SetAuthenticated(true);
    auto& player = PageOf(client()).Find<web::MediaPlayer>("Player1");
    player.SetFileName(folder.Path() + "Files/Recording7.wav");
    media = "/media/" + player.MediaToken();
  }
};

struct RangeCase {
  const char* range;
  int status;
  const char* contentRange;
  size_t length;
};

void PrintTo(const RangeCase& v, std::ostream* out) {
  std::ostream& os = *out;
  os << (*v.range ? v.range : "no range");
}

class MediaRangeTest : public MediaTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(MediaRangeTest, AnswersRanges) {
  const RangeCase& c = GetParam();
  webtest::Headers headers;
  if (*c.range) headers.emplace_back("Range", c.range);
  auto answer = client().Get(media, headers);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, c.status);
  EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange);
  EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_EQ(answer->body.size(), c.length);
}

INSTANTIATE_TEST_SUITE_P(Ranges, MediaRangeTest,
                         ::testing::Values(RangeCase{"", 200, "", 100},
                                           RangeCase{"bytes=0-9", 206, "bytes 0-9/100", 10},
                                           RangeCase{"bytes=95-", 206, "bytes 95-99/100", 5},
                                           RangeCase{"bytes=-3", 206, "bytes 97-99/100", 3},
                                           RangeCase{"bytes=90-1000", 206, "bytes 90-99/100", 10},
                                           RangeCase{"bytes=100-", 416, "bytes */100", 0},
                                           RangeCase{"bytes=150-160", 416, "bytes */100", 0},
                                           RangeCase{"bytes=-0", 416, "bytes */100", 0},
                                           RangeCase{"bytes=0-1,5-6", 200, "", 100},
                                           RangeCase{"bytes=abc", 200, "", 100},
                                           RangeCase{"bytes=5-2", 200, "", 100},
                                           RangeCase{"items=0-9", 200, "", 100}));

TEST_F(MediaTest, ServesTheRightBytes) {
  auto answer = client().Get(media, {{"Range", "bytes=26-28"}});
  EXPECT_EQ(answer->body, "ABC");
  EXPECT_EQ(answer->get_header_value("Content-Type"), "audio/wav");
}

TEST_F(MediaTest, OnlyTheSessionsShownPlayerServes) {
  Browser stranger(port);
  EXPECT_EQ(stranger.Get(media)->status, 404);  // no session
  stranger.Get("/");
  EXPECT_EQ(stranger.Get(media)->status, 404);  // another session
  EXPECT_EQ(client().Get("/media/0123abcd")->status, 404);
  EXPECT_EQ(client().Get("/Files/Recording7.wav")->status, 404);
  PageOf(client()).Find<web::MediaPlayer>("Player1").Visible = false;
  EXPECT_EQ(client().Get(media)->status, 404);
  PageOf(client()).Find<web::MediaPlayer>("Player1").Visible = true;
  SessionOf(client())->SetAuthenticated(false);
  EXPECT_EQ(client().Get(media)->status, 404);
}

}  // namespace
