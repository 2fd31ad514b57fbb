#pragma once
#include <string>
#include <vector>

#include "web/Chart.h"
#include "web/Component.h"
#include "web/Grid.h"
#include "web/Page.h"

// The condition that the login gives a user for every call list: the user's extensions, and
// incoming calls to restricted DDIs only where granted. It begins with its own "and".
std::string UserCallFilter(const std::string& userId);

// The first page of every session: login, password change and the two direct-link modes.
class TIWfLogin : public web::Page {
 public:
  explicit TIWfLogin(web::Session& owner);
  ~TIWfLogin() override;

  std::string FindNumbers;
  std::vector<std::string> RecordIds;

  // After a successful login: true when the session's start parameters name a direct link,
  // whose layout is then shown and whose timer runs it.
  bool StartDirectLink();

  void IWTimer1Timer();
  void IWButton2Click();  // Login
  void IWLink15Click();   // Change Password
  void IWButton3Click();  // Back
  void IWButton1Click();  // Update

  void PlayRecord(const std::string& recordId);
  void FindCallsByNumbers(const std::string& numbers);

  web::Region& IWRegion1;
  web::Region& IWRegion2;
  web::Region& IWRegion3;
  web::Region& IWRegion4;
  web::Region& IWRegion5;
  web::Region& IWRegion7;
  web::Image& IWImageLogo;
  web::Image& IWImage2;
  web::Image& IWImage3;
  web::Image& IWImage4;
  web::Label& IWLabel1;
  web::Edit& IWEdit1;
  web::Edit& IWEdit2;
  web::Edit& IWEdit3;
  web::Edit& IWEdit4;
  web::Edit& IWEdit5;
  web::Edit& IWEdit6;
  web::Timer& IWTimer1;
  web::Grid& gCalls;

 private:
  void ShowSingleCallLayout();
  void ShowRecentCallsLayout();
  void ShowNextPage();
};
