#pragma once
#include <string>
#include <vector>

#include "app/LoginThrottle.h"
#include "db/Database.h"
#include "web/Chart.h"
#include "web/Component.h"
#include "web/Edits.h"
#include "web/Grid.h"
#include "web/Labels.h"
#include "web/Media.h"
#include "web/Page.h"
#include "web/Region.h"
#include "web/Timer.h"

// The condition that the login gives a user for every call list: the user's extensions, and
// incoming calls to restricted DDIs only where granted. It begins with its own "and".
std::string UserCallFilter(const std::string& userId);

// The numbers that a "FindCalls=" value searches for: the value is cut into at most ten parts at
// its commas, each keeping only its digits; each of the first three parts with more than seven
// digits gives its last nine digits (all eight of a part of eight).
std::vector<std::string> SearchNumbersOf(const std::string& value);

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

  // The direct links' plays check the user's DDI permission and write audit rows, as the call
  // finder does; their list and look-up apply the user's call filter.
  void PlayRecord(const std::string& recordId);
  void FindCallsByNumbers(const std::string& numbers);
  void LoadRecentCalls(const std::string& numberCondition, const db::Params& searchNumbers);
  void gCallsImageClick(const web::Event& event);
  void TIWFadeImage1Click(const web::Event& event);  // both download images

  web::Region& IWRegion1;     // login fields
  web::Region& IWRegion2;     // header strip with the pictures
  web::Region& IWRegion3;     // password change fields
  web::Region& IWRegion4;     // single-call player
  web::Region& IWRegion5;     // recent calls: player and list
  web::Region& IWRegion7;     // recent calls' player strip
  web::Image& IWImageLogo;    // header logo, left
  web::Image& IWImage2;       // header picture, middle
  web::Image& IWImage3;       // header picture, right
  web::Image& IWImage4;       // picture beside the login fields
  web::Label& IWLabel1;       // welcome caption (BrandString)
  web::Edit& IWEdit1;         // user name
  web::Edit& IWEdit2;         // password
  web::Edit& IWEdit3;         // password change: user name, read-only
  web::Edit& IWEdit4;         // password change: current password
  web::Edit& IWEdit5;         // password change: new password
  web::Edit& IWEdit6;         // password change: new password again
  web::Timer& IWTimer1;       // runs the direct link once after login
  web::Grid& gCalls;          // recent calls
  web::MediaPlayer& IWMPEG1;  // single-call player
  web::MediaPlayer& IWMPEG2;  // recent calls' player
  web::Image& TIWFadeImage1;  // single call's WAV download
  web::Image& TIWFadeImage2;  // recent call's WAV download

 private:
  // Whose count a password check of `userName` goes to: this browser's lane when it shows the
  // name's valid sign-in cookie, else the name's shared count.
  LoginThrottle::Key ThrottleKeyOf(const std::string& userName) const;
  // True when the password may be checked now; otherwise the user is told when to try again.
  bool PasswordCheckDue(const LoginThrottle::Key& key);
  // Checks the name and password and moves on; true when the password was right, whether or not
  // the login then got past the login page.
  bool LogIn(const std::string& userName);
  void ShowSingleCallLayout();
  void ShowRecentCallsLayout();
  void ShowNextPage();
  void FillRecentCallRow(int row, const db::Query& calls);
};
