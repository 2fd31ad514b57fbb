/*
 * Registers each page class under its own class name, which is the text pages are later created
 * by.
 */
#include "pages/PageRegistry.h"
#include "pages/callfinder/CallFinderPage.h"
#include "pages/dashboard/DashboardPage.h"
#include "pages/login/LoginPage.h"
#include "pages/reports/ReportsPage.h"
#include "pages/settings/SettingsPage.h"

namespace pages {

template <class T>
PageFactory Factory() {
  // Each call of the factory builds a new T tied to the session that asks for it.
  return [](web::Session& owner) { return std::make_unique<T>(owner); };
}

void RegisterPages() {
  RegisterPage("TIWfLogin", Factory<TIWfLogin>());
  RegisterPage("TfCallDetails", Factory<TfCallDetails>());
  RegisterPage("TIWMain", Factory<TIWMain>());
  RegisterPage("TfSettings", Factory<TfSettings>());
  RegisterPage("TfReports", Factory<TfReports>());
}

}  // namespace pages
