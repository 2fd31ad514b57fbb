#include "pages/PageRegistry.h"
#include "pages/callfinder/CallFinderPage.h"
#include "pages/login/LoginPage.h"

namespace pages {

template <class T>
PageFactory Factory() {
  return [](web::Session& owner) { return std::make_unique<T>(owner); };
}

void RegisterPages() {
  RegisterPage("TIWfLogin", Factory<TIWfLogin>());
  RegisterPage("TfCallDetails", Factory<TfCallDetails>());
}

}  // namespace pages
