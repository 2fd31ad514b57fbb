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

  web::Region& IWRegion7;               // empty place shown only to user type 3
  web::Region& IWRegion8;               // menu column
  web::DateSelector& TIWDateSelector1;  // start date filter
  web::DateSelector& TIWDateSelector2;  // end date filter
  web::TimeEdit& TIWAdvTimeEdit1;       // start time of day filter
  web::TimeEdit& TIWAdvTimeEdit2;       // end time of day filter
  web::TimeEdit& minDur;                // shortest duration filter
  web::TimeEdit& maxDur;                // longest duration filter
  web::Edit& IWEdit1;                   // number (CLI) filter
  web::Edit& IWEdit2;                   // customer name filter
  web::Edit& IWEdit3;                   // call tag filter
  web::Edit& IWEdit5;                   // extension filter
  web::Edit& IWEdit6;                   // agent name filter
  web::Edit& IWEdit7;                   // DDI filter
  web::ComboBox& IWComboBox1;           // DDI list filter, hidden in the shipped layout
  web::RadioGroup& IWRadioGroup1;       // call type (direction) filter
  web::Label& IWLabel10;                // refused play message
  web::Image& TIWFadeImage1;            // WAV download of the played call
  web::MediaPlayer& IWMPEG1;            // player of the played call
  web::Grid& gCalls;                    // result grid

 private:
  void HideMenuButLogout();
  void ApplyColumnSwitches();
  callfinder::CallFilters ReadFilters() const;
  callfinder::SearchForm FormFor(const callfinder::CallFilters& filters) const;
  void FillRows(db::Query& calls);
  void RefusePlay();
  void PlayCall(int row);
};
