#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TestProgramFolder.h"
#include "WebTestSupport.h"
#include "app/UserSession.h"
#include "pages/PageRegistry.h"

namespace webtest {

// A logged-in session on a test program folder, with the program's pages and stand-ins for
// the call finder and the reports page (titled after the class they stand for).
class ContentPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pages::RegisterPages();
    for (const std::string className : {"TfCallDetails", "TfReports"}) {
      pages::RegisterPage(className, [className](web::Session& owner) {
        auto page = std::make_unique<TestPage>(owner);
        page->Title = className;
        return page;
      });
    }
    session.SetAuthenticated(true);
  }

  template <class T>
  T& Open() {
    session.ShowPage(std::make_unique<T>(session));
    session.FreeReleasedPages();
    return dynamic_cast<T&>(*session.ActivePage());
  }

  void Post(web::FormValues values) { session.ActivePage()->HandlePost(values); }

  // What the last request answered with: the title of the page shown, the name of the file
  // sent, or the text of an ended session.
  std::string Answer() {
    const web::Session::Outcome outcome = session.TakeOutcome();
    switch (outcome.kind) {
      case web::Session::Outcome::Kind::File:
        return "file " + std::filesystem::path(outcome.path).filename().string();
      case web::Session::Outcome::Kind::Terminated:
        return outcome.text;
      case web::Session::Outcome::Kind::Page:
        break;
    }
    return session.ActivePage()->Title;
  }

  testsupport::TestProgramFolder folder{"web-pages"};
  web::Session session{"pages", {}, std::make_unique<TIWUserSession>()};
  CurrentSessionScope scope{&UserSessionOf(session)};
};

}  // namespace webtest
