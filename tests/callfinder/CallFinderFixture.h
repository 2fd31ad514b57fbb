#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "TestProgramFolder.h"
#include "app/UserSession.h"
#include "pages/callfinder/CallFinderPage.h"
#include "web/Session.h"

namespace cftest {

using Strings = std::vector<std::string>;

// A program folder whose database holds a small recorder: users of every type, extensions, DDIs
// (some restricted, one listed twice, NULL rows among the restrictions and grants), customers
// with a number shared by two contacts (and a contact whose customer is missing, which lists
// nothing), and calls placed on the boundaries that the search tests. The session's data module
// reaches it through the test's backend.
class CallFinderTest : public ::testing::TestWithParam<dbtest::Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Logs in on a new session through the login page; gives the alerts it showed.
  Strings LogIn(const std::string& user);
  TfCallDetails& Page();  // the active page, which must be the call finder

  // Posts the page as a browser does; gives the alerts of the answer. What else the request
  // answered with is left in `outcome`.
  Strings Post(web::FormValues values);
  Strings Apply(web::FormValues filters);

  // The record ids of the listed calls, in grid order.
  Strings ListedIds();

  testsupport::TestProgramFolder folder{"callfinder"};
  std::unique_ptr<web::Session> session;
  std::unique_ptr<CurrentSessionScope> scope;
  web::Session::Outcome outcome;
};

// The filter fields of a date range, as the date selectors post them.
web::FormValues DateRange(int startDay, int startMonth, int endDay, int endMonth, int year = 2020);
web::FormValues Day(int day, int month, int year = 2020);

}  // namespace cftest
