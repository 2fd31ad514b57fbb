#pragma once
#include <string>
#include <vector>

#include "pages/callfinder/CallStatements.h"
#include "web/Component.h"
#include "web/Edits.h"
#include "web/Grid.h"
#include "web/Labels.h"
#include "web/Media.h"
#include "web/Page.h"
#include "web/Region.h"
#include "web/Selectors.h"

// The call finder: searches the recorded calls that the user may see and lists the newest
// kMaxCalls of them in a paged grid; plays a listed call, offers the played recording as a WAV
// download and exports the list as a CSV file.
class TfCallDetails : public web::Page {
 public:
  explicit TfCallDetails(web::Session& owner);
  ~TfCallDetails() override;

  // The record id of each grid row; empty past the last call.
  std::vector<std::string> RecordIds;

  void SearchCalls();

  void IWButton1Click();                           // Apply
  void IWLink1Click();                             // Filters, Call finder
  void IWLink14Click();                            // Dashboard
  void IWLink15Click();                            // Reports
  void IWLink16Click();                            // Settings
  void IWLink18Click();                            // Help
  void IWLink20Click();                            // Logout
  void gCallsImageClick(const web::Event& event);  // Play
  void TIWFadeImage1Click();                       // WAV download
  void IWMPEG1HTMLTag(const web::Event& event);
  void IWImage8Click();  // CSV export

  web::Region& IWRegion7;
  web::Region& IWRegion8;
  web::DateSelector& TIWDateSelector1;
  web::DateSelector& TIWDateSelector2;
  web::TimeEdit& TIWAdvTimeEdit1;
  web::TimeEdit& TIWAdvTimeEdit2;
  web::TimeEdit& minDur;
  web::TimeEdit& maxDur;
  web::Edit& IWEdit1;
  web::Edit& IWEdit2;
  web::Edit& IWEdit3;
  web::Edit& IWEdit5;
  web::Edit& IWEdit6;
  web::Edit& IWEdit7;
  web::ComboBox& IWComboBox1;
  web::RadioGroup& IWRadioGroup1;
  web::Label& IWLabel10;
  web::Image& TIWFadeImage1;
  web::MediaPlayer& IWMPEG1;
  web::Grid& gCalls;

 private:
  void HideMenuButLogout();
  void ApplyColumnSwitches();
  callfinder::CallFilters ReadFilters() const;
  callfinder::SearchForm FormFor(const callfinder::CallFilters& filters) const;
  void FillRows(db::Query& calls);
  void RefusePlay();
  void PlayCall(int row);
};
