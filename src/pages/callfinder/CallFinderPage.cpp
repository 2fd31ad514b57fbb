/*
 * Sets up the call finder page from its layout and binds each event name to its handler. The
 * shared page frame is loaded before anything touches the user's state. Using the current
 * session's features object, the page then hides the menu for restricted users, sets both date
 * filters to today, fills the DDI list and runs the first search. Column visibility is applied
 * only after that search.
 */
#include "pages/callfinder/CallFinderPage.h"

#include "app/UserSession.h"
#include "pages/frame/PageFrame.h"
#include "pages/frame/TodayDates.h"

namespace {

// RecordIds gets one entry more than kMaxCalls; entries past the last listed call stay empty.
constexpr size_t kRecordIdCount = callfinder::kMaxCalls + 1;

}  // namespace

TfCallDetails::TfCallDetails(web::Session& owner)
    : web::Page(owner, "CallFinderPage.json"),
      RecordIds(kRecordIdCount),
      IWRegion7(Find<web::Region>("IWRegion7")),
      IWRegion8(Find<web::Region>("IWRegion8")),
      TIWDateSelector1(Find<web::DateSelector>("TIWDateSelector1")),
      TIWDateSelector2(Find<web::DateSelector>("TIWDateSelector2")),
      TIWAdvTimeEdit1(Find<web::TimeEdit>("TIWAdvTimeEdit1")),
      TIWAdvTimeEdit2(Find<web::TimeEdit>("TIWAdvTimeEdit2")),
      minDur(Find<web::TimeEdit>("minDur")),
      maxDur(Find<web::TimeEdit>("maxDur")),
      IWEdit1(Find<web::Edit>("IWEdit1")),
      IWEdit2(Find<web::Edit>("IWEdit2")),
      IWEdit3(Find<web::Edit>("IWEdit3")),
      IWEdit5(Find<web::Edit>("IWEdit5")),
      IWEdit6(Find<web::Edit>("IWEdit6")),
      IWEdit7(Find<web::Edit>("IWEdit7")),
      IWComboBox1(Find<web::ComboBox>("IWComboBox1")),
      IWRadioGroup1(Find<web::RadioGroup>("IWRadioGroup1")),
      IWLabel10(Find<web::Label>("IWLabel10")),
      TIWFadeImage1(Find<web::Image>("TIWFadeImage1")),
      IWMPEG1(Find<web::MediaPlayer>("IWMPEG1")),
      gCalls(Find<web::Grid>("gCalls")) {
  Bind("IWButton1Click", [this](const web::Event&) { IWButton1Click(); });
  Bind("IWLink1Click", [this](const web::Event&) { IWLink1Click(); });
  Bind("IWLink14Click", [this](const web::Event&) { IWLink14Click(); });
  Bind("IWLink15Click", [this](const web::Event&) { IWLink15Click(); });
  Bind("IWLink16Click", [this](const web::Event&) { IWLink16Click(); });
  Bind("IWLink18Click", [this](const web::Event&) { IWLink18Click(); });
  Bind("IWLink20Click", [this](const web::Event&) { IWLink20Click(); });
  Bind("gCallsImageClick", [this](const web::Event& event) { gCallsImageClick(event); });
  Bind("TIWFadeImage1Click", [this](const web::Event&) { TIWFadeImage1Click(); });
  Bind("IWMPEG1HTMLTag", [this](const web::Event& event) { IWMPEG1HTMLTag(event); });
  Bind("IWImage8Click", [this](const web::Event&) { IWImage8Click(); });

  pages::LoadPageFrame(*this);
  // From here on a failure leaves the constructor: the page that asked for this one stays.
  TFeaturesDM& dm = CurrentFeaturesDM();
  // Types 0 and 1 keep the whole menu; every higher type keeps only the logout entry.
  if (dm.UserType > 1) HideMenuButLogout();
  // The date filters and the DDI list are filled before SearchCalls, which runs the search shown
  // when the page opens.
  pages::SetDatesToToday(TIWDateSelector1, TIWDateSelector2);
  dm.FillComboFromQuery(callfinder::DdiListStatement(dm.Sql()), IWComboBox1.Items);
  SearchCalls();
  ApplyColumnSwitches();
  IWRegion7.Visible = dm.UserType == 3;
}

TfCallDetails::~TfCallDetails() = default;

// Users of a type above 1 may not leave the call finder; they keep the entry that ends their
// session, and its icon.
void TfCallDetails::HideMenuButLogout() {
  for (const auto& entry : IWRegion8.Children()) {
    // Only the entries named IWLink20 and IWImage9 keep their visibility; every other child of the
    // menu column is hidden.
    if (entry->Name() != "IWLink20" && entry->Name() != "IWImage9") entry->Visible = false;
  }
}

void TfCallDetails::ApplyColumnSwitches() {
  const TFeaturesDM& dm = CurrentFeaturesDM();
  // Columns 4, 6, 8 and 10 follow the flags N11, N21, N31 and N41. at() throws when the grid has
  // fewer columns than that.
  gCalls.Columns.at(4).Visible = dm.N11;
  gCalls.Columns.at(6).Visible = dm.N21;
  gCalls.Columns.at(8).Visible = dm.N31;
  gCalls.Columns.at(10).Visible = dm.N41;
}

void TfCallDetails::IWButton1Click() {
  // A new search hides the player, the refusal message and the download image left from any call
  // played before.
  IWMPEG1.Visible = false;
  IWLabel10.Visible = false;
  TIWFadeImage1.Visible = false;
  SearchCalls();
}

// The click only submits the page, which keeps the filters as typed.
void TfCallDetails::IWLink1Click() {}

void TfCallDetails::IWLink14Click() {
  pages::OpenPage(*this, "TIWMain");
}

void TfCallDetails::IWLink15Click() {
  pages::OpenPage(*this, "TfReports");
}

void TfCallDetails::IWLink16Click() {
  pages::OpenPage(*this, "TfSettings");
}

void TfCallDetails::IWLink18Click() {
  pages::SendHelp(*this);
}

void TfCallDetails::IWLink20Click() {
  pages::Logout(*this);
}
