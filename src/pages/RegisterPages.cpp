#include "pages/PageRegistry.h"
#include "pages/login/LoginPage.h"
#include "pages/reports/ReportsPage.h"

namespace pages {

template <class T>
PageFactory Factory() {
  return [](web::Session& owner) { return std::make_unique<T>(owner); };
}

void RegisterPages() {
  RegisterPage("TIWfLogin", Factory<TIWfLogin>());
  RegisterPage("TfReports", Factory<TfReports>());
}

}  // namespace pages
