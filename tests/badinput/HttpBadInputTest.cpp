// Hostile requests against the program's own pages over HTTP: nothing they send may reach the
// SQL, another session, a hidden handler or a file that the session was not given.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ProgramServer.h"
#include "app/LoginThrottle.h"
#include "base/TextEncoding.h"
#include "pages/callfinder/CallFinderPage.h"
#include "pages/login/LoginPage.h"

namespace badinput {
namespace {

using webtest::Browser;
using webtest::Fetch;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Content type for the raw posts made through Fetch, which bypass Browser's own form handling.
constexpr const char* kForm = "application/x-www-form-urlencoded";
// Seeing this title in a body shows that a request reached the signed-in Call Finder page.
constexpr const char* kCallFinderTitle = "<title>Call Finder</title>";

// Repeats part and cuts the last copy so the result has exactly `length` characters. For example,
// part "ab" with length 5 gives "ababa".
std::string Repeated(const std::string& part, size_t length) {
  std::string text;
  while (text.size() < length) text += part;
  return text.substr(0, length);
}

const std::vector<std::string>& HostileTexts() {
  // Built once on first use and shared by every test through the returned reference.
  static const std::vector<std::string> texts = {
      "' or '1'='1",
      "%' or 1=1 --",
      "'; delete from tblvrcalls; --",
      "\"); drop table tbl_login; --",
      "\\' or 1=1 /*",
      "201' union select name, pass from tbl_login --",
      std::string("555\0' or 1=1 --", 15),
      "\xff\xfe' \xc3(",        // not UTF-8
      std::string(4000, '\''),  // the longest text searched
      Repeated("' or 1=1 -- ", 4000),
  };
  return texts;
}

// Texts far beyond anything stored.
std::vector<std::string> LongTexts() {
  // Both texts are far above the 4000-character limit, so the call finder must refuse them rather
  // than search with them.
  return {std::string(100000, '\''), Repeated("' or 1=1 -- ", 100000)};
}

std::string Shown(const std::string& text) {
  // Keeps failure messages short. A text of 4000 quotes, for example, shows as its first 60 quotes
  // followed by "... (4000)".
  return text.size() > 60 ? text.substr(0, 60) + "... (" + std::to_string(text.size()) + ")" : text;
}

bool MentionsTheDatabase(std::string body) {
  // The body is a copy, so lowering it changes nothing for the caller. The cast to unsigned char
  // keeps std::tolower defined for bytes above 127.
  for (char& c : body) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Words that database error text would contain. Finding one in a page means an error from the
  // SQL layer reached the browser.
  for (const char* word : {"sql", "syntax", "odbc", "soci", "unrecognized token"}) {
    if (body.find(word) != std::string::npos) return true;
  }
  return false;
}

// Converts the pairs of cftest::DateRange(1, 1, 31, 12) into form fields, so every search covers
// the same span of dates.
Fields WholeYear2020() {
  Fields fields;
  for (const auto& [name, value] : cftest::DateRange(1, 1, 31, 12))
    fields.emplace_back(name, value);
  return fields;
}

class HttpBadInput : public ProgramServerTest {
 protected:
  TfCallDetails& CallFinder(const Browser& browser) {
    // A dynamic_cast to a reference throws std::bad_cast when another page is active, so a test on
    // the wrong page fails instead of reading a wrong object.
    return dynamic_cast<TfCallDetails&>(*SessionOf(browser)->ActivePage());
  }
  TIWfLogin& LoginPage(const Browser& browser) {
    return dynamic_cast<TIWfLogin&>(*SessionOf(browser)->ActivePage());
  }
  // The grid's id list can hold empty slots, so only non-empty ids count as listed calls.
  static size_t Listed(const std::vector<std::string>& recordIds) {
    size_t listed = 0;
    for (const std::string& id : recordIds) listed += id.empty() ? 0 : 1;
    return listed;
  }
  // A session started with `link` and logged in as admin on the login page.
  Browser DirectLink(const std::string& link) {
    Browser browser(port);
    // The link goes in the query of the first request, and the login is then posted on the page
    // that request showed.
    browser.Get("/?" + link);
    browser.Post("IWButton2", {{"IWEdit1", "admin"}, {"IWEdit2", "admin"}});
    return browser;
  }
  void End(const Browser& browser) {
    // Ends the session only when the server still has one, so a browser whose session is already
    // gone can be passed too.
    if (const auto session = SessionOf(browser)) server->Sessions().End(*session);
  }
  // Posts `body` with the key of the browser `as` and the session id of its page.
  webtest::Result PostAs(const Browser& as, const std::string& body) {
    // The session key goes in the cookie and the session id is appended to the body. Whatever page
    // token or event the caller writes is sent as it stands.
    return Fetch(port, "POST", "/", {{"Content-Type", kForm}, {"Cookie", "QVKEY=" + as.Key()}},
                 body + "&__session=" + as.SessionId());
  }
  std::string AuditRows() {
    // The text after the last '|' of the digest. Tests compare it to see whether playing a call
    // added rows.
    const std::string digest = DatabaseDigest();
    return digest.substr(digest.rfind('|') + 1);
  }
};

// Every text filter posted, the one under test holding `text`, the others empty.
Fields Filters(const std::string& filter, const std::string& text) {
  Fields fields = WholeYear2020();
  for (const char* name : {"IWEdit1", "IWEdit2", "IWEdit3", "IWEdit5", "IWEdit6", "IWEdit7"}) {
    // name is compared with the string's contents, not its address, so passing "" as filter leaves
    // every field empty.
    fields.emplace_back(name, name == filter ? text : "");
  }
  return fields;
}

TEST_P(HttpBadInput, HostileTextsInEveryCallFinderFilterFindNothingAndChangeNothing) {
  Browser browser = LoggedIn("all");
  ASSERT_EQ(PageOf(browser), "TfCallDetails");
  // The digest taken before the searches must match the one after them, so no hostile text changed
  // any table.
  const std::string before = DatabaseDigest();
  browser.Post("IWButton1", Filters("", ""));
  const std::vector<std::string> listed = CallFinder(browser).RecordIds;
  ASSERT_GT(Listed(listed), 0u);  // the dates alone find calls

  for (const char* filter : {"IWEdit1", "IWEdit2", "IWEdit3", "IWEdit5", "IWEdit6", "IWEdit7"}) {
    for (const std::string& text : HostileTexts()) {
      // Each hostile text in each filter must get a normal page with no alert and an empty list.
      const auto answer = browser.Post("IWButton1", Filters(filter, text));
      ASSERT_TRUE(answer) << filter << " " << Shown(text);
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(webtest::PageAlerts(answer->body), std::vector<std::string>{})
          << filter << " " << Shown(text);
      EXPECT_EQ(Listed(CallFinder(browser).RecordIds), 0u) << filter << " " << Shown(text);
    }
    // A text too long for a search pattern is refused plainly, and the list stays.
    browser.Post("IWButton1", Filters("", ""));
    std::vector<std::string> tooLong = LongTexts();
    // One character over the 4000 limit, next to the two far longer texts.
    tooLong.push_back(Repeated("' or 1=1 -- ", 4001));
    for (const std::string& text : tooLong) {
      const auto answer = browser.Post("IWButton1", Filters(filter, text));
      ASSERT_TRUE(answer) << filter << " " << Shown(text);
      EXPECT_EQ(webtest::PageAlerts(answer->body),
                std::vector<std::string>{"A search text may hold at most 4000 characters."})
          << filter << " " << Shown(text);
      // A refused search keeps the list that was shown before it.
      EXPECT_EQ(CallFinder(browser).RecordIds, listed) << filter << " " << Shown(text);
    }
  }
  EXPECT_EQ(DatabaseDigest(), before);
}

TEST_P(HttpBadInput, HostileValuesInTheOtherFiltersAreRefusedPlainly) {
  Browser browser = LoggedIn("all");
  browser.Post("IWButton1", Filters("", ""));
  const std::vector<std::string> listed = CallFinder(browser).RecordIds;
  const std::string before = DatabaseDigest();
  const std::string hostile = "1'; drop table tbl_login; --";
  for (const char* field :
       {"TIWAdvTimeEdit1", "TIWAdvTimeEdit2", "minDur", "maxDur", "TIWDateSelector1.day",
        "TIWDateSelector2.year", "IWRadioGroup1", "IWComboBox1"}) {
    // A quoted SQL text, a number far too long for any integer, and a negative value.
    for (const std::string& value : {hostile, std::string(100000, '9'), std::string("-1")}) {
      Fields fields = Filters("", "");
      fields.insert(fields.begin(), {field, value});  // the first of a name counts
      const auto answer = browser.Post("IWButton1", fields);
      ASSERT_TRUE(answer) << field;
      EXPECT_EQ(answer->status, 200) << field;
      // Whatever happens to the value, no database error text may appear in the page.
      EXPECT_FALSE(MentionsTheDatabase(answer->body)) << field << " " << Shown(value);
      EXPECT_EQ(CallFinder(browser).RecordIds, listed) << field << " " << Shown(value);
    }
  }
  EXPECT_EQ(DatabaseDigest(), before);
}

TEST_P(HttpBadInput, HostileLoginsAndPasswordsLogNobodyIn) {
  const std::string before = DatabaseDigest();
  std::vector<std::string> texts = HostileTexts();
  for (const std::string& text : LongTexts()) texts.push_back(text);
  for (const std::string& text : texts) {
    // The hostile text as the user name, as the password, and as both.
    for (const auto& [user, password] :
         {std::pair<std::string, std::string>{text, "admin"}, {"admin", text}, {text, text}}) {
      Browser browser(port);
      browser.Get("/");
      const auto answer = browser.Post("IWButton2", {{"IWEdit1", user}, {"IWEdit2", password}});
      ASSERT_TRUE(answer) << Shown(text);
      EXPECT_NE(answer->body.find("Invalid Login Details"), std::string::npos) << Shown(text);
      EXPECT_FALSE(SessionOf(browser)->Authenticated()) << Shown(text);
      // Ends each session so that hundreds of attempts do not leave sessions open.
      End(browser);
      // Each attempt starts afresh, so that failed logins of "admin" do not slow the test down.
      LoginThrottle::Shared().Succeeded({UserNameAsCompared(user), ""});
    }
    // The current password of the change-password form is no way in either.
    Browser browser(port);
    browser.Get("/");
    browser.Post("IWLink15", {{"IWEdit1", "admin"}});
    // The change-password form is opened for admin, and the hostile text is posted as its current
    // password.
    const auto answer =
        browser.Post("IWButton1", {{"IWEdit4", text}, {"IWEdit5", "taken"}, {"IWEdit6", "taken"}});
    EXPECT_NE(answer->body.find("Incorrect Password."), std::string::npos) << Shown(text);
    End(browser);
    // Clears admin's failure count after the change-password check, just as the logins above clear
    // theirs.
    LoginThrottle::Shared().Succeeded({"admin", ""});
  }
  EXPECT_EQ(DatabaseDigest(), before);
}

TEST_P(HttpBadInput, EventsOfHiddenOrDisabledComponentsRunNothing) {
  const std::string before = DatabaseDigest();
  // The direct link's timer waits for the login; the grid it fills is hidden until then.
  Browser visitor(port);
  visitor.Get("/?FindCalls=07700900301");
  // The timer and a grid click both come before any login, so nothing may be listed.
  visitor.Post("IWTimer1");
  visitor.Post("gCalls.image:0");
  EXPECT_EQ(Listed(LoginPage(visitor).RecordIds), 0u);
  // The change-password form is hidden; its user field is disabled when shown.
  visitor.Post(
      "IWButton1",
      {{"IWEdit3", "admin"}, {"IWEdit4", "admin"}, {"IWEdit5", "taken"}, {"IWEdit6", "taken"}});
  visitor.Post("IWLink15", {{"IWEdit1", "agent"}});
  ASSERT_TRUE(LoginPage(visitor).IWRegion3.Visible);
  // IWEdit3 carries "admin" with admin's password, a pair that logs in elsewhere. The answer must
  // still be "Incorrect Password.", so the disabled field cannot switch the user away from agent.
  const auto answer = visitor.Post(
      "IWButton1",
      {{"IWEdit3", "admin"}, {"IWEdit4", "admin"}, {"IWEdit5", "taken"}, {"IWEdit6", "taken"}});
  EXPECT_NE(answer->body.find("Incorrect Password."), std::string::npos);
  EXPECT_FALSE(SessionOf(visitor)->Authenticated());

  // An agent's menu holds Logout only.
  Browser agent = LoggedIn("agent");
  // The events include a name that no component has, a dotted name and an empty name. None may
  // start a download or leave the page.
  for (const char* event : {"IWLink14", "IWLink15", "IWLink16", "IWLink18", "IWImage5",
                            "NoSuchComponent", "IWButton1.extra.detail", ""}) {
    const auto shown = agent.Post(event);
    ASSERT_TRUE(shown) << event;
    EXPECT_EQ(shown->status, 200) << event;
    EXPECT_EQ(shown->get_header_value("Content-Disposition"), "") << event;
    EXPECT_EQ(PageOf(agent), "TfCallDetails") << event;
  }
  EXPECT_EQ(DatabaseDigest(), before);
}

TEST_P(HttpBadInput, AnotherSessionsPageTokenChangesNothing) {
  Browser user = LoggedIn("all");
  Browser visitor(port);
  visitor.Get("/");
  visitor.Post("");  // its session has started
  // The visitor posts a login under the user's page token, and stays unauthenticated on the login
  // page.
  PostAs(visitor, "__page=" + user.LastToken() + "&__event=IWButton2&IWEdit1=all&IWEdit2=all");
  EXPECT_FALSE(SessionOf(visitor)->Authenticated());
  EXPECT_EQ(PageOf(visitor), "TIWfLogin");
  // IWLink20 closes the application, as the last line shows. Posting it with the visitor's token,
  // with no token, or with an empty one must leave the user's session open.
  PostAs(user, "__page=" + visitor.LastToken() + "&__event=IWLink20");
  PostAs(user, "__event=IWLink20");
  PostAs(user, "__page=&__event=IWLink20");
  ASSERT_NE(SessionOf(user), nullptr);
  EXPECT_EQ(PageOf(user), "TfCallDetails");
  user.Post("");  // the page as it now stands, with the token that the posts above renewed
  // With its own current token the same event does close the application.
  EXPECT_NE(user.Post("IWLink20")->body.find("<p>Application Closed</p>"), std::string::npos);
}

TEST_P(HttpBadInput, GridRowsOutOfRangePlayNothing) {
  // Makes exactly one call match the direct link, so only row 0 exists.
  folder.Exec("update tblvrcalls set callercli = '07700900301' where record_id = 70");
  Browser browser = DirectLink("FindCalls=07700900301");
  browser.Post("IWTimer1");
  TIWfLogin& page = LoginPage(browser);
  ASSERT_EQ(Listed(page.RecordIds), 1u);
  const std::string audits = AuditRows();
  // The rows cover values beyond the list, a negative value, values too large for 32 bits
  // (4294967296 is 2^32), hex, signs, spaces, an empty value and a list. None may play or add an
  // audit row.
  for (const std::string row : {"1", "2", "14", "15", "-1", "99999999999", "4294967296", "0x0",
                                " 0", "0 ", "", "+0", "0,1"}) {
    const auto answer = browser.Post("gCalls.image:" + row);
    ASSERT_TRUE(answer) << row;
    EXPECT_EQ(answer->status, 200) << row;
    EXPECT_FALSE(page.IWMPEG2.Visible) << row;
    EXPECT_EQ(AuditRows(), audits) << row;
  }
  browser.Post("gCalls.next");
  browser.Post("gCalls.next");
  // Two presses of next on a single page leave it shown, so row 0 is still the listed call and
  // plays.
  browser.Post("gCalls.image:0");  // the only page stays shown
  EXPECT_TRUE(page.IWMPEG2.Visible);
  EXPECT_NE(AuditRows(), audits);
}

TEST_P(HttpBadInput, AFormOverTheLimitIsRefusedAndTheSessionGoesOn) {
  Browser browser = LoggedIn("all");
  // A 1 MiB field must be refused with 413 before it reaches the page, which keeps its old text.
  const auto refused =
      PostAs(browser, "__page=" + browser.LastToken() +
                          "&__event=IWButton1&IWEdit1=" + std::string(1024 * 1024, 'a'));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(CallFinder(browser).IWEdit1.Text, "");
  // The same session then accepts an ordinary post.
  const auto next = browser.Post("IWButton1", Filters("IWEdit1", "555111"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(CallFinder(browser).IWEdit1.Text, "555111");
}

TEST_P(HttpBadInput, MalformedAndForeignKeysReachNoSession) {
  Browser user = LoggedIn("all");
  const std::string key = user.Key();
  std::string altered = key;
  // Changes one character, swapping '0' and '1' so it always differs from the original.
  altered.back() = altered.back() == '0' ? '1' : '0';
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string many;
  // 300 unrelated cookies come before the altered key, to test the parsing of a long cookie
  // header.
  for (int i = 0; i < 300; ++i) many += "c" + std::to_string(i) + "=v; ";
  const std::vector<std::string> cookies = {
      "QVKEY=" + altered,
      "QVKEY=" + key.substr(0, key.size() - 1),
      "QVKEY=" + key + "0",
      "QVKEY=" + upper,
      "QVKEY= " + key,
      "QVKEY=\"" + key + "\"",
      "qvkey=" + key,
      "QVKEY",
      "=; ;;; =QVKEY",
      "QVKEY=" + std::string(7000, 'f'),
      "QVKEY=../../Brimcade.ini",
      "QVKEY=%00%ff",
      "QVKEY=x; QVKEY=" + key,
      many + "QVKEY=" + altered,
      "QVSESSION=" + user.SessionId(),
  };
  // A logout with the user's real page token and session id, so only the cookie decides whether it
  // reaches the session.
  const std::string event =
      "__page=" + user.LastToken() + "&__event=IWLink20&__session=" + user.SessionId();
  for (const std::string& cookie : cookies) {
    for (const char* method : {"GET", "POST"}) {
      const auto answer = Fetch(port, method, "/", {{"Content-Type", kForm}, {"Cookie", cookie}},
                                std::string(method) == "POST" ? event : "");
      ASSERT_TRUE(answer) << method << " " << Shown(cookie);
      EXPECT_EQ(answer->body.find(kCallFinderTitle), std::string::npos) << Shown(cookie);
      EXPECT_EQ(answer->body.find("Application Closed"), std::string::npos) << Shown(cookie);
      // Each bad cookie must reach no session and close nothing, and it must not cause a server
      // error.
      EXPECT_NE(answer->status, 500) << Shown(cookie);
    }
  }
  // The session itself is untouched, also under many other cookies.
  const auto own =
      Fetch(port, "POST", "/", {{"Content-Type", kForm}, {"Cookie", many + "QVKEY=" + key}},
            "__session=" + user.SessionId());
  ASSERT_TRUE(own);
  EXPECT_NE(own->body.find(kCallFinderTitle), std::string::npos);
  EXPECT_EQ(PageOf(user), "TfCallDetails");
}

// The media token of a played call, from the page that plays it.
std::string MediaPath(const std::string& page) {
  std::smatch match;
  // Returns the first /media/ path followed by hex digits, or an empty string when the page plays
  // nothing.
  if (!std::regex_search(page, match, std::regex("/media/[0-9a-f]+"))) return "";
  return match.str();
}

TEST_P(HttpBadInput, MediaServesOnlyTheSessionsOwnPlayerAndNoOtherFile) {
  Browser owner = DirectLink(std::string("Recordid=") + kPlayableCall);
  const std::string media = MediaPath(owner.Post("IWTimer1")->body);
  ASSERT_FALSE(media.empty());
  // The server keeps a copy of the played recording at this path, and the media answer must match
  // its bytes.
  const std::string cache = folder.Path() + "Files/Recording70.wav";
  const auto played = owner.Get(media);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->status, 200);
  EXPECT_EQ(played->body, testsupport::ReadFile(cache));

  Browser other = LoggedIn("admin");
  // Another session, and a request with no cookie at all, both get 404 for the owner's media path.
  EXPECT_EQ(other.Get(media)->status, 404);
  EXPECT_EQ(Fetch(port, "GET", media)->status, 404);

  std::string guessed = media;
  // Changes the path's last character to guess a neighbouring token.
  guessed.back() = guessed.back() == 'a' ? 'b' : 'a';
  for (const std::string& path : {guessed,
                                  media + "/../../Brimcade.ini",
                                  media + "%2f..%2f..%2fBrimcade.ini",
                                  media + "%00.wav",
                                  std::string("/media/Recording70.wav"),
                                  std::string("/media/../Files/Recording70.wav"),
                                  std::string("/media/%2e%2e/Files/Recording70.wav"),
                                  std::string("/media/..%2fFiles%2fRecording70.wav"),
                                  std::string("/Files/Recording70.wav"),
                                  std::string("/../Brimcade.ini"),
                                  std::string("/%2e%2e/Brimcade.ini"),
                                  std::string("/%2e%2e%2fBrimcade.ini"),
                                  std::string("/..%5cBrimcade.ini"),
                                  std::string("/Brimcade.ini"),
                                  std::string("/brimcade.db"),
                                  std::string("//etc/passwd"),
                                  std::string("/pic/../../Brimcade.ini"),
                                  std::string("/pic/%2e%2e%2f%2e%2e%2fBrimcade.ini"),
                                  std::string("/pic/..%5c..%5cBrimcade.ini"),
                                  std::string("/VR/Timeout.html"),
                                  std::string("/Log/"),
                                  std::string("/Temp/Reports/")}) {
    for (const char* method : {"GET", "HEAD", "POST"}) {
      // POST is tried only on media paths. Every path gets GET and HEAD.
      if (std::string(method) == "POST" && path.rfind("/media/", 0) != 0) continue;
      const auto answer = Fetch(port, method, path, {{"Cookie", "QVKEY=" + owner.Key()}});
      ASSERT_TRUE(answer) << method << " " << path;
      EXPECT_TRUE(answer->status == 404 || answer->status == 400) << method << " " << path;
      // RIFF is the header of a WAV file, so it must not appear in any answer. The bracketed text
      // must not appear either.
      EXPECT_EQ(answer->body.find("RIFF"), std::string::npos) << path;
      EXPECT_EQ(answer->body.find("[Server]"), std::string::npos) << path;
    }
  }
  // None of these requests removed the owner's access to its media.
  EXPECT_EQ(owner.Get(media)->status, 200);  // still the owner's
}

TEST_P(HttpBadInput, MalformedStartParametersPlayNothing) {
  const std::string audits = AuditRows();
  for (const std::string& link :
       {std::string("Recordid=70abc"), std::string("Recordid=") + std::string(10000, '7'),
        std::string("Recordid=70=71"), std::string("Recordid==70"), std::string("Recordid=-70"),
        std::string("Recordid=0x46"), std::string("Recordid=+70"),
        std::string("Recordid=%2e%2e%2f70"), std::string("Recordid=70%00"),
        std::string("Recordid=70%20or%201=1"),
        std::string("FindCalls=") + Repeated("' or 1=1 -- 07700900301,", 10000),
        std::string("FindCalls=a=b=c"), std::string("FindCalls==="),
        std::string("Recordid=&FindCalls="), std::string("=") + std::string(10000, '=')}) {
    // Each malformed link still gets a session and a login, so the timer below runs with that
    // link.
    Browser browser = DirectLink(link);
    ASSERT_TRUE(SessionOf(browser)) << Shown(link);
    const auto answer = browser.Post("IWTimer1");
    ASSERT_TRUE(answer) << Shown(link);
    EXPECT_EQ(answer->status, 200) << Shown(link);
    EXPECT_FALSE(MentionsTheDatabase(answer->body)) << Shown(link);
    // No player is shown and no audit row is added for any malformed link.
    EXPECT_TRUE(MediaPath(answer->body).empty()) << Shown(link);
    EXPECT_EQ(AuditRows(), audits) << Shown(link);
    End(browser);
  }
  // No malformed link wrote a copy of the recording either.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "Files/Recording70.wav"));
  // The well-formed link plays.
  Browser browser = DirectLink(std::string("Recordid=") + kPlayableCall);
  EXPECT_FALSE(MediaPath(browser.Post("IWTimer1")->body).empty());
}

// A database text that is not UTF-8 shows with U+FFFD in place of each bad sequence, so that
// the whole page and the answer in place, which strict JSON parsers read, stay valid UTF-8.
TEST_P(HttpBadInput, DatabaseTextThatIsNotUtf8ShowsWithReplacementCharacters) {
  // The DDI name of today's call 70, which the grid shows.
  folder.Exec(
      "insert into tbl_ddi(ddi, ddiname) values ('777', cast(X'496E76616C6964C328FFFE' as text))");
  // Each bad sequence in the stored name becomes U+FFFD, whose UTF-8 bytes are EF BF BD.
  const std::string shown = "Invalid\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD";
  Browser browser = LoggedIn("all");
  const auto page = browser.Post("IWLink1");
  ASSERT_TRUE(page);
  // The whole page must stay valid UTF-8, not only the part that shows the name.
  EXPECT_TRUE(base::IsUtf8(page->body));
  EXPECT_NE(page->body.find(shown), std::string::npos);
  browser.SetInPlace(true);
  const auto resumed = browser.PostBody("__session=" + browser.SessionId());  // comes whole
  ASSERT_TRUE(resumed);
  // nlohmann::json::parse throws on invalid UTF-8, so a successful parse shows that the in-place
  // answer is valid.
  const auto answer = nlohmann::json::parse(resumed->body);  // strict: throws on bad UTF-8
  EXPECT_NE(answer["whole"].get<std::string>().find(shown), std::string::npos);
}

INSTANTIATE_ON_BOTH_BACKENDS(HttpBadInput);

}  // namespace
}  // namespace badinput
