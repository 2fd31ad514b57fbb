/*
 * Drives the login page through posted form values and checks what it shows, which next page it
 * asks for and what it alerts. SetUp fills tbl_login with users of several user types, registers
 * factories for the two next pages that record each class asked for, and opens a session on a
 * login page. Post hands values to the active page and returns the session's alerts. Click first
 * copies every field the page renders, as a browser would. Login posts the sign-in button with a
 * name and password. Open replaces the session, so a test can restart with other start parameters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "TestProgramFolder.h"
#include "WebTestSupport.h"
#include "app/UserSession.h"
#include "pages/PageRegistry.h"
#include "pages/login/LoginPage.h"
#include "web/Layout.h"
#include "web/Pictures.h"

namespace {

class LoginPageTest : public ::testing::Test {
 protected:
  testsupport::TestProgramFolder folder{"web-login"};
  // Class names the login asked the registry for, in order. Empty means no next page was built.
  std::vector<std::string> pagesAsked;
  std::unique_ptr<web::Session> session;
  std::unique_ptr<CurrentSessionScope> scope;
  TIWfLogin* page = nullptr;

  void SetUp() override {
    // The null, negative and large user types let the cases below check which next page each value
    // leads to. The quotes in o'brien and it's are doubled for SQL.
    folder.Exec(
        "insert into tbl_login(id, name, pass, usertype) values (1, 'admin', 'admin', 1),"
        "(2, 'manager', 'manager', 0), (3, 'agent', 'agent', 2), (4, 'listener', 'listener', 3),"
        "(5, 'ten', 'ten', 10), (6, 'minus', 'minus', -1), (7, 'untyped', 'untyped', null),"
        "(8, 'o''brien', 'it''s', 2)");
    for (const char* className : {"TIWMain", "TfCallDetails"}) {
      // Each factory checks RegistersNextPages only when called, so a subclass that overrides it
      // turns every login into PageNotAvailable.
      pages::RegisterPage(className, [this, className](web::Session& owner) {
        if (!RegistersNextPages()) throw pages::PageNotAvailable(className);
        pagesAsked.push_back(className);
        return std::make_unique<webtest::TestPage>(owner);
      });
    }
    Open({});
  }

  virtual bool RegistersNextPages() const { return true; }

  void TearDown() override {
    session.reset();
    scope.reset();
  }

  void Open(std::vector<std::string> startParameters) {
    // The old scope is dropped before the session it points into is replaced. The new scope is
    // made only once the new session exists.
    scope.reset();
    session = std::make_unique<web::Session>("login", std::move(startParameters),
                                             std::make_unique<TIWUserSession>());
    scope = std::make_unique<CurrentSessionScope>(&UserSessionOf(*session));
    session->ShowPage(std::make_unique<TIWfLogin>(*session));
    page = dynamic_cast<TIWfLogin*>(session->ActivePage());
  }

  std::vector<std::string> Post(web::FormValues values) {
    session->ActivePage()->HandlePost(values);
    return session->TakeAlerts();
  }

  // What a browser posts for a click: the fields of the page as shown, what was typed, the event.
  std::vector<std::string> Click(const std::string& event, const web::FormValues& typed = {}) {
    // Rendering first means filled fields, such as a password typed earlier, are posted back along
    // with what is typed now.
    web::FormValues values = webtest::PostedFields(session->ActivePage()->Render({}));
    for (const auto& [name, text] : typed) values[name] = text;
    values["__event"] = event;
    return Post(values);
  }

  std::vector<std::string> Login(const std::string& name, const std::string& password) {
    return Post({{"__event", "IWButton2"}, {"IWEdit1", name}, {"IWEdit2", password}});
  }

  TFeaturesDM& Dm() { return *UserSessionOf(*session).FeaturesDM; }
  // Region1 holds the login fields and Region3 the password change fields, as the change-password
  // tests show.
  bool LoginShown() const { return page->IWRegion1.Visible && !page->IWRegion3.Visible; }
};

using Alerts = std::vector<std::string>;

TEST_F(LoginPageTest, BuildsTheLoginLayout) {
  EXPECT_TRUE(LoginShown());
  EXPECT_FALSE(page->IWRegion4.Visible);
  EXPECT_FALSE(page->IWRegion5.Visible);
  EXPECT_EQ(page->IWLabel1.Caption, "Welcome to Brimcade Call Recorder");
  EXPECT_EQ(page->RecordIds.size(), 201u);
  EXPECT_EQ(page->IWRegion1.Alignment, web::Align::Client);
  // No pictures in the folder: the page opens all the same, with the layout's own.
  EXPECT_EQ(page->IWImageLogo.PictureUrl,
            web::Pictures::LoadFile(web::FormsFolder() + "img/logo.svg"));
  EXPECT_EQ(page->IWImage3.PictureUrl,
            web::Pictures::LoadFile(web::FormsFolder() + "img/header.svg"));
  EXPECT_TRUE(page->IWImage2.PictureUrl.empty());
  EXPECT_EQ(page->Title, "Brimcade Call Recording- Login");
}

TEST_F(LoginPageTest, LoadsPicturesAndBrandString) {
  testsupport::WriteFile(folder.Path() + "Img/1.jpg", "\xFF\xD8\xFF one");
  testsupport::WriteFile(folder.Path() + "Img/3.jpg", "not a jpeg");
  testsupport::WriteFile(folder.Path() + "Img/4.jpg", "\x89PNG\r\n\x1A\n four");
  folder.SetIni("SYSTEM", "BrandString", "Hello <there>");
  // Open builds a new login page, which reads the pictures and BrandString written here.
  Open({});
  // Each picture stands alone: one that cannot be loaded keeps the layout's or stays empty.
  EXPECT_EQ(page->IWImageLogo.PictureUrl, web::Pictures::LoadFile(folder.Path() + "Img/1.jpg"));
  EXPECT_TRUE(page->IWImage2.PictureUrl.empty());
  EXPECT_EQ(page->IWImage3.PictureUrl,
            web::Pictures::LoadFile(web::FormsFolder() + "img/header.svg"));
  EXPECT_EQ(page->IWImage4.PictureUrl, web::Pictures::LoadFile(folder.Path() + "Img/4.jpg"));
  EXPECT_EQ(page->IWLabel1.Caption, "Hello <there>");
  // The caption keeps the text as typed, but rendering escapes it, so its angle brackets appear as
  // text.
  EXPECT_NE(page->Render({}).find("Hello &lt;there&gt;"), std::string::npos);
}

struct LoginCase {
  const char* name;
  const char* password;
  const char* nextPage;  // nullptr: refused
  int userType;
};

// Labels each parameter as name/password in test output instead of raw bytes.
void PrintTo(const LoginCase& v, std::ostream* out) {
  std::ostream& os = *out;
  os << v.name << "/" << v.password;
}

class LoginCaseTest : public LoginPageTest, public ::testing::WithParamInterface<LoginCase> {};

// Types 2, 3 and 10 lead to TfCallDetails. Types 1, 0 and -1 lead to TIWMain, and a null type is
// read as 0.
TEST_P(LoginCaseTest, ChoosesTheNextPageByUserType) {
  const LoginCase& c = GetParam();
  const Alerts alerts = Login(c.name, c.password);
  if (!c.nextPage) {
    EXPECT_EQ(alerts, Alerts{"Invalid Login Details"});
    EXPECT_EQ(Dm().UserId, "-1");
    EXPECT_TRUE(pagesAsked.empty());
    EXPECT_EQ(session->ActivePage(), page);
    EXPECT_FALSE(session->Authenticated());
    return;
  }
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(pagesAsked, std::vector<std::string>{c.nextPage});
  EXPECT_NE(session->ActivePage(), page);
  EXPECT_EQ(Dm().UserType, c.userType);
  EXPECT_TRUE(session->Authenticated());
}

// Refused cases include a password with a trailing space, SQL fragments in either field, and an
// empty name and password.
INSTANTIATE_TEST_SUITE_P(Users, LoginCaseTest,
                         ::testing::Values(LoginCase{"admin", "admin", "TIWMain", 1},
                                           LoginCase{"manager", "manager", "TIWMain", 0},
                                           LoginCase{"agent", "agent", "TfCallDetails", 2},
                                           LoginCase{"listener", "listener", "TfCallDetails", 3},
                                           LoginCase{"ten", "ten", "TfCallDetails", 10},
                                           LoginCase{"minus", "minus", "TIWMain", -1},
                                           LoginCase{"untyped", "untyped", "TIWMain", 0},
                                           LoginCase{"o'brien", "it's", "TfCallDetails", 2},
                                           LoginCase{"admin", "wrong", nullptr, 0},
                                           LoginCase{"admin", "admin ", nullptr, 0},
                                           LoginCase{"admin", "' or '1'='1", nullptr, 0},
                                           LoginCase{"' or 1=1 --", "x", nullptr, 0},
                                           LoginCase{"", "", nullptr, 0}));

TEST_F(LoginPageTest, AStartPageBeforeItsSessionStartsTakesTheCaptionFromTheSettings) {
  folder.SetIni("SYSTEM", "BrandString", "Hello visitor");
  scope.reset();
  // A session made from empty arguments, with no current-session scope, still gives a page that
  // reads the brand string from the settings file.
  web::Session visit({}, {});
  TIWfLogin start(visit);
  EXPECT_EQ(start.IWLabel1.Caption, "Hello visitor");
}

// Five wrong passwords within a minute slow the name down, in every session and on the
// password change too; an attempt before the name's turn is answered at once and checks nothing.
TEST_F(LoginPageTest, ANameThatFailedOftenIsToldToWaitAndIsNeverLockedOut) {
  for (int i = 0; i < 5; ++i) {
    // The name is typed with capitals and a trailing space, yet it counts against manager. Open
    // between attempts shows the count carries across sessions.
    EXPECT_EQ(Login("Manager ", "guess"), Alerts{"Invalid Login Details"});
    Open({});
  }
  const Alerts wait = Login("manager", "manager");
  ASSERT_EQ(wait.size(), 1u);
  // The wait is given in whole seconds, one or two here, instead of as an invalid login.
  EXPECT_TRUE(std::regex_match(wait[0], std::regex("Too many failed attempts for this user name. "
                                                   "Please try again in [12] seconds.")))
      << wait[0];
  EXPECT_TRUE(pagesAsked.empty());
  EXPECT_FALSE(session->Authenticated());
  EXPECT_EQ(session->TakeOutcome().kind, web::Session::Outcome::Kind::Page);
  Post({{"__event", "IWLink15"}, {"IWEdit1", "MANAGER"}});
  // Asking for a password change for MANAGER and submitting it gives the same wait alert, so that
  // path is slowed for the name too.
  EXPECT_EQ(Post({{"__event", "IWButton1"}, {"IWEdit4", "manager"}}), wait);
  Post({{"__event", "IWButton3"}});
  // Polls until the name's turn has come (a pause of a second or two).
  for (int i = 0; i < 500 && !Login("manager", "manager").empty(); ++i) {
    // 20 ms between tries, so the 500 tries allow about ten seconds; the loop ends at the first
    // login with no alerts.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pagesAsked, std::vector<std::string>{"TIWMain"});
  EXPECT_EQ(session->User(), "manager");
}

TEST_F(LoginPageTest, EmptyLoginTableAdmitsNobody) {
  folder.Exec("delete from tbl_login");
  EXPECT_EQ(Login("admin", "admin"), Alerts{"Invalid Login Details"});
}

TEST_F(LoginPageTest, SetsTheUsersCallFilter) {
  Login("admin", "admin");
  EXPECT_EQ(Dm().UserId, "1");
  // The filter is SQL appended after a where clause. It keeps calls on the user's extensions,
  // removes those to restricted DDIs the user is not granted, and always keeps outgoing calls.
  EXPECT_EQ(Dm().UserFilter,
            "  and agent_id in (select extno from tbl_user_extensions where id= 1)  and (destcli "
            "not in (select ddi from tbl_vrddi where  ddi not in (select ddi from tbl_userddi "
            "where id=1 and ddi is not null) and ddi is not null)or direction ='O') ");
}

// A NULL grant opens no restricted DDI, and a NULL restricted DDI hides no call.
TEST_F(LoginPageTest, CallFilterLeavesOutNullDdis) {
  // Agent (id 3) and o'brien (id 8) own extension 201. Both 600 and a null DDI are restricted, and
  // agent is granted only a null DDI. Call 1 (incoming to 600) is hidden, 2 (to 100) shown, 3
  // (outgoing to 600) shown, and 4 (on 202) hidden, leaving 2,3.
  folder.Exec("insert into tbl_user_extensions(id, extno) values (3, '201'), (8, '201')");
  folder.Exec("insert into tbl_vrddi(ddi) values ('600'), (null)");
  folder.Exec("insert into tbl_userddi(id, ddi) values (3, null)");
  folder.Exec(
      "insert into tblvrcalls(record_id, destcli, direction, agent_id) values (1, '600', 'I', "
      "'201'), (2, '100', 'I', '201'), (3, '600', 'O', '201'), (4, '100', 'I', '202')");
  for (const auto& [name, password] : {std::pair{"agent", "agent"}, {"o'brien", "it's"}}) {
    Open({});
    Login(name, password);
    EXPECT_EQ(Dm().GetQueryValue("", "r",
                                 "select group_concat(record_id, ',') as r from (select record_id "
                                 "from tblvrcalls where 1=1" +
                                     Dm().UserFilter + " order by record_id)"),
              "2,3")
        << name;
  }
}

TEST_F(LoginPageTest, NextPageThatFailsKeepsTheLoginPage) {
  pages::RegisterPage("TIWMain", [](web::Session&) -> std::unique_ptr<web::Page> {
    throw std::runtime_error("database gone");
  });
  // The user id is already set to 1 when the next page fails, while the session stays
  // unauthenticated and the alert is the usual one.
  EXPECT_EQ(Login("admin", "admin"), Alerts{"Invalid Login Details"});
  EXPECT_EQ(session->ActivePage(), page);
  EXPECT_EQ(Dm().UserId, "1");
  EXPECT_FALSE(session->Authenticated());
}

// Pages whose classes are not registered yet.
class UnbuiltPagesTest : public LoginPageTest {
 protected:
  bool RegistersNextPages() const override { return false; }
};

TEST_F(UnbuiltPagesTest, LoginToAPageNotBuiltYetSaysSo) {
  // Type 10 leads to TfCallDetails, whose factory throws PageNotAvailable here. Its message
  // becomes the alert.
  EXPECT_EQ(Login("ten", "ten"),
            Alerts{"The page TfCallDetails is not available in this installation."});
  EXPECT_EQ(session->ActivePage(), page);
  EXPECT_FALSE(session->Authenticated());
}

TEST_F(LoginPageTest, ChangePasswordNeedsAUserName) {
  EXPECT_EQ(Post({{"__event", "IWLink15"}}),
            Alerts{"Please enter your username to change password."});
  EXPECT_TRUE(LoginShown());
}

TEST_F(LoginPageTest, ChangesThePasswordOfTheMatchingRowOnly) {
  // Two rows share the name dup with different passwords, so the update must match name and
  // current password together.
  folder.Exec(
      "insert into tbl_login(id, name, pass, usertype) values (20, 'dup', 'a', 1), (21, 'dup', "
      "'b', 1)");
  Post({{"__event", "IWLink15"}, {"IWEdit1", "dup"}});
  EXPECT_FALSE(page->IWRegion1.Visible);
  EXPECT_TRUE(page->IWRegion3.Visible);
  EXPECT_EQ(page->IWEdit3.Text, "dup");

  // IWEdit3 is posted as admin, yet the page uses the name it holds, so the change applies to dup.
  const auto update = [&](const char* current, const char* fresh, const char* retyped) {
    return Post({{"__event", "IWButton1"},
                 {"IWEdit3", "admin"},
                 {"IWEdit4", current},
                 {"IWEdit5", fresh},
                 {"IWEdit6", retyped}});
  };
  // Each failing post breaks one rule: a wrong current password, an empty new one, or new
  // passwords differing only in letter case. The panel stays open after each.
  EXPECT_EQ(update("wrong", "c", "c"), Alerts{"Incorrect Password."});
  EXPECT_EQ(update("a", "", "c"), Alerts{"No passwords entered."});
  EXPECT_EQ(update("a", "c", "C"), Alerts{"New passwords do not match."});
  EXPECT_TRUE(page->IWRegion3.Visible);
  EXPECT_EQ(update("a", "c", "c"), Alerts{"Password updated sucessfully."});
  EXPECT_TRUE(LoginShown());
  EXPECT_EQ(page->IWEdit3.Text, "dup");  // never taken from the request
  // Only the row whose password was a changes. Ordered by id, the passwords read c,b.
  EXPECT_EQ(Dm().GetQueryValue("", "r",
                               "select group_concat(pass, ',') as r from "
                               "(select pass from tbl_login where name = 'dup' order by id)"),
            "c,b");
  EXPECT_TRUE(Login("dup", "c").empty());
}

TEST_F(LoginPageTest, FailedUpdateSaysSo) {
  folder.Exec(
      "create trigger keep before update on tbl_login begin select raise(abort, 'read only'); end");
  Post({{"__event", "IWLink15"}, {"IWEdit1", "admin"}});
  EXPECT_EQ(
      Post(
          {{"__event", "IWButton1"}, {"IWEdit4", "admin"}, {"IWEdit5", "new"}, {"IWEdit6", "new"}}),
      Alerts{"Password could not be updated."});
  EXPECT_TRUE(page->IWRegion3.Visible);
}

TEST_F(LoginPageTest, BackReturnsToTheLoginFields) {
  Post({{"__event", "IWLink15"}, {"IWEdit1", "admin"}});
  Post({{"__event", "IWButton3"}});
  EXPECT_TRUE(LoginShown());
  EXPECT_EQ(page->IWEdit1.Text, "admin");
}

TEST_F(LoginPageTest, PasswordTypedOnceSurvivesChangePasswordAndBack) {
  // The password typed before opening the change panel is rendered back into the form, so the
  // later sign-in click posts it again.
  EXPECT_TRUE(Click("IWLink15", {{"IWEdit1", "admin"}, {"IWEdit2", "admin"}}).empty());
  EXPECT_TRUE(page->IWRegion3.Visible);
  Click("IWButton3");
  EXPECT_TRUE(LoginShown());
  EXPECT_TRUE(Click("IWButton2").empty());
  EXPECT_EQ(pagesAsked, std::vector<std::string>{"TIWMain"});
}

TEST_F(LoginPageTest, RecordIdLinkRunsAfterLoginOnly) {
  Open({"Recordid=5"});
  // A timer post before login does nothing: the login fields stay shown.
  Post({{"__event", "IWTimer1"}});
  EXPECT_TRUE(LoginShown());
  EXPECT_EQ(Login("admin", "wrong"), Alerts{"Invalid Login Details"});
  EXPECT_TRUE(LoginShown());
  // With a Recordid start parameter, a good login asks for no next page. The page stays, showing
  // only region4 in a 600 by 200 page with the timer on, and the next timer post turns the timer
  // off.
  EXPECT_TRUE(Login("admin", "admin").empty());
  EXPECT_TRUE(pagesAsked.empty());
  EXPECT_EQ(session->ActivePage(), page);
  EXPECT_TRUE(page->IWRegion4.Visible);
  EXPECT_FALSE(page->IWRegion1.Visible || page->IWRegion2.Visible || page->IWRegion3.Visible ||
               page->IWRegion7.Visible);
  EXPECT_EQ(std::make_pair(page->Width, page->Height), std::make_pair(600, 200));
  EXPECT_TRUE(page->IWTimer1.Enabled);
  Post({{"__event", "IWTimer1"}});
  EXPECT_FALSE(page->IWTimer1.Enabled);
}

TEST_F(LoginPageTest, FindCallsLinkShowsTheRecentCallsLayout) {
  // The unrelated x=1 parameter does not stop FindCalls from being found.
  Open({"x=1", "FindCalls=0123456789"});
  Login("admin", "admin");
  EXPECT_TRUE(page->IWRegion5.Visible);
  EXPECT_FALSE(page->IWRegion4.Visible || page->IWRegion1.Visible);
  Post({{"__event", "IWTimer1"}});
  // The timer post copies the FindCalls numbers into FindNumbers and turns itself off.
  EXPECT_EQ(page->FindNumbers, "0123456789");
  EXPECT_FALSE(page->IWTimer1.Enabled);
}

TEST_F(LoginPageTest, BothLinksEndAsTheLaterLeavesTheRegions) {
  Open({"FindCalls=0123456789", "Recordid=5"});
  Login("admin", "admin");
  EXPECT_TRUE(page->IWRegion4.Visible);
  EXPECT_TRUE(page->IWRegion5.Visible);  // set by the first, left alone by the later
  EXPECT_EQ(page->Width, 600);
}

TEST_F(LoginPageTest, OtherLetterCaseIsNoDirectLink) {
  // Parameter names must match letter case: recordid is ignored and the login goes to the next
  // page as usual.
  Open({"recordid=5"});
  Login("admin", "admin");
  EXPECT_EQ(pagesAsked, std::vector<std::string>{"TIWMain"});
}

TEST_F(LoginPageTest, DatabaseUnreachableAtSessionStartRefusesLoginsUntilItIsThere) {
  const std::string stored = folder.Path() + "stored.db";
  std::filesystem::rename(folder.Database(), stored);
  testing::internal::CaptureStderr();
  Open({});
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(LoginShown());
  EXPECT_FALSE(Dm().NoLogs);
  EXPECT_EQ(Login("admin", "admin"), Alerts{"Invalid Login Details"});
  EXPECT_FALSE(session->Authenticated());

  // With the file back, the same session signs in, so the failure at session start does not stay
  // with the page.
  std::filesystem::rename(stored, folder.Database());
  EXPECT_TRUE(Login("admin", "admin").empty());
  EXPECT_EQ(pagesAsked, std::vector<std::string>{"TIWMain"});
}

TEST_F(LoginPageTest, DatabaseLostDuringTheSessionRefusesLoginsUntilItIsBack) {
  {
    testsupport::DatabaseOutage outage(folder.Database());
    EXPECT_EQ(Login("admin", "admin"), Alerts{"Invalid Login Details"});
    EXPECT_TRUE(LoginShown());
  }
  EXPECT_TRUE(Login("admin", "admin").empty());
  EXPECT_TRUE(session->Authenticated());
}

}  // namespace
