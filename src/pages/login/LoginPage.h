#pragma once
#include <string>
#include <vector>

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
  web::MediaPlayer& IWMPEG1;
  web::MediaPlayer& IWMPEG2;
  web::Image& TIWFadeImage1;
  web::Image& TIWFadeImage2;

 private:
  void ShowSingleCallLayout();
  void ShowRecentCallsLayout();
  void ShowNextPage();
  void FillRecentCallRow(int row, const db::Query& calls);
};
