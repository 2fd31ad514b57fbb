/*
 * Builds the dashboard from its layout file, binding each named element to a reference the page
 * holds, wiring its click and timer events and loading every figure on construction. The Refresh
 * link reloads everything; the timer reloads only the DDI figures on most ticks and everything
 * once RefreshTicks passes four. The timer is stopped at the start of each tick and restarted at
 * its end only while the Auto Refresh box is ticked.
 */
#include "pages/dashboard/DashboardPage.h"

#include "pages/frame/PageFrame.h"
#include "web/Region.h"

namespace {

// More ticks than this since the last full refresh make the next tick a full one.
constexpr int32_t kTicksBetweenFullRefreshes = 4;

}  // namespace

// Each DdiRows entry lists its DDI, name and count labels in that order, with the table's top row
// first.
TIWMain::TIWMain(web::Session& owner)
    : web::Page(owner, "DashboardPage.json"),
      IWCheckBox1(Find<web::CheckBox>("IWCheckBox1")),
      IWTimer1(Find<web::Timer>("IWTimer1")),
      IWLink1(Find<web::Link>("IWLink1")),
      IWLink2(Find<web::Link>("IWLink2")),
      IWLink3(Find<web::Link>("IWLink3")),
      IWLink4(Find<web::Link>("IWLink4")),
      IWLink5(Find<web::Link>("IWLink5")),
      IWLink6(Find<web::Link>("IWLink6")),
      IWChart1(Find<web::Chart>("IWChart1")),
      IWChart3(Find<web::Chart>("IWChart3")),
      Series1(IWChart1.SeriesNamed("Series1")),
      BarSeries1(IWChart3.SeriesNamed("BarSeries1")),
      DdiRows{{{Find<web::Label>("IWLabel45"), Find<web::Label>("IWLabel34"),
                Find<web::Label>("IWLabel23")},
               {Find<web::Label>("IWLabel44"), Find<web::Label>("IWLabel33"),
                Find<web::Label>("IWLabel22")},
               {Find<web::Label>("IWLabel43"), Find<web::Label>("IWLabel32"),
                Find<web::Label>("IWLabel20")},
               {Find<web::Label>("IWLabel42"), Find<web::Label>("IWLabel31"),
                Find<web::Label>("IWLabel19")},
               {Find<web::Label>("IWLabel41"), Find<web::Label>("IWLabel30"),
                Find<web::Label>("IWLabel17")}}} {
  Bind("IWLink19Click", [this](const web::Event&) { IWLink19Click(); });
  Bind("IWCheckBox1Click", [this](const web::Event&) { IWCheckBox1Click(); });
  Bind("IWTimer1Timer", [this](const web::Event&) { IWTimer1Timer(); });
  // The navigation links only open other pages or act on the session; they touch none of the
  // dashboard's figures.
  Bind("IWLink14Click", [this](const web::Event&) { pages::OpenPage(*this, "TfCallDetails"); });
  Bind("IWLink15Click", [this](const web::Event&) { pages::OpenPage(*this, "TfReports"); });
  Bind("IWLink16Click", [this](const web::Event&) { pages::OpenPage(*this, "TfSettings"); });
  Bind("IWLink18Click", [this](const web::Event&) { pages::SendHelp(*this); });
  Bind("IWLink20Click", [this](const web::Event&) { pages::Logout(*this); });

  pages::LoadPageFrame(*this);
  IWChart1.Alignment = web::Align::Client;
  IWChart3.Alignment = web::Align::Client;
  Find<web::Region>("IWRegion12").Alignment = web::Align::Client;
  // The page opens with all three figures loaded.
  RefreshDashboard(true);
}

TIWMain::~TIWMain() = default;

void TIWMain::RefreshDashboard(bool full) {
  if (full) {
    LoadTodaySummary();
    LoadWeekChart();
  }
  LoadTopDdis();
}

// A manual refresh leaves RefreshTicks as it is.
void TIWMain::IWLink19Click() {
  RefreshDashboard(true);
}

// Unticking needs nothing here: the next tick finds the box unticked and stops the timer.
void TIWMain::IWCheckBox1Click() {
  if (IWCheckBox1.Checked) IWTimer1.Enabled = true;
}

// A failing refresh leaves the timer stopped and the count where it was.
void TIWMain::IWTimer1Timer() {
  IWTimer1.Enabled = false;
  // From 0, ticks counting 0 to 4 refresh only the DDIs; the sixth tick finds 5, refreshes fully
  // and resets to 0. After that, a full refresh comes on every fifth tick.
  if (RefreshTicks > kTicksBetweenFullRefreshes) {
    RefreshDashboard(true);
    RefreshTicks = 0;
  } else {
    RefreshDashboard(false);
  }
  // Runs after the reset too, so the count stands at 1 after a full refresh.
  ++RefreshTicks;
  if (IWCheckBox1.Checked) IWTimer1.Enabled = true;
}
