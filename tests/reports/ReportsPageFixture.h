#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/UserSession.h"
#include "pages/reports/ReportsPage.h"
#include "web/Selectors.h"
#include "web/Session.h"
#include "web/SessionManager.h"

namespace reportstest {

using Alerts = std::vector<std::string>;
using Strings = std::vector<std::string>;

// The local date `daysBack` days ago, as YYYY-MM-DD.
std::string IsoDate(int daysBack);

// A logged-in session showing the reports page of the current program folder, driven as the
// browser drives it.
class ReportsPageFixture : public ::testing::Test {
 protected:
  void OpenPage(int userType = 1);
  // The same in a session that `manager` holds, whose rows count against its budget.
  void OpenManagedPage(web::SessionManager& manager);
  void ShowPageAs(int userType);
  void TearDown() override;

  std::shared_ptr<web::Session> session;
  std::unique_ptr<CurrentSessionScope> scope;
  TfReports* page = nullptr;

  TFeaturesDM& Dm() { return *UserSessionOf(*session).FeaturesDM; }
  void Define(int number, const std::string& definition);
  // A definition with one piece of its text replaced.
  void DefineChanged(int number, std::string definition, const std::string& piece,
                     const std::string& replacement);

  // A request of the page: an exception that leaves the handler shows as an alert.
  Alerts Post(web::FormValues values);
  Alerts Click(const std::string& component) { return Post({{"__event", component}}); }
  // Run Report with the given ticks, from `startDaysBack` days ago to the end date shown.
  Alerts Run(const std::string& ticks, int startDaysBack = 0);
  // All ticked, as the report was opened.
  Alerts RunAllTicked(int startDaysBack);

  std::string Shown() const;       // the content regions shown
  Strings ListItems() const;       // each item's text and "+" ticked or "-"
  Strings GridRow(int row) const;  // the cells of the shown columns
  Strings Titles() const;          // the titles of the shown columns
  std::string DateShown(const web::DateSelector& selector) const;
};

}  // namespace reportstest
