#pragma once
#include <array>
#include <cstdint>

#include "web/Chart.h"
#include "web/Labels.h"
#include "web/Page.h"
#include "web/Selectors.h"
#include "web/Timer.h"

// The dashboard: today's call figures, the calls of the last seven days and today's busiest
// DDIs, refreshed by hand or by the page's timer.
class TIWMain : public web::Page {
 public:
  explicit TIWMain(web::Session& owner);
  ~TIWMain() override;

  // Timer ticks since the last full automatic refresh.
  int32_t RefreshTicks = 0;

  // Today's summary and the week chart only when `full`; the DDI table and chart always.
  void RefreshDashboard(bool full);
  void LoadTodaySummary();
  void LoadWeekChart();
  void LoadTopDdis();

  void IWLink19Click();     // Refresh
  void IWCheckBox1Click();  // Auto Refresh
  void IWTimer1Timer();

  web::CheckBox& IWCheckBox1;    // Auto Refresh box
  web::Timer& IWTimer1;          // refresh timer
  web::Link& IWLink1;            // Total Calls Today
  web::Link& IWLink2;            // Average Call Duration
  web::Link& IWLink3;            // Total Incoming Calls
  web::Link& IWLink4;            // Average Incoming Call Duration
  web::Link& IWLink5;            // Total Outgoing Calls
  web::Link& IWLink6;            // Average Outgoing Call Duration
  web::Chart& IWChart1;          // calls per day of the last seven days
  web::Chart& IWChart3;          // today's busiest DDIs
  web::ChartSeries& Series1;     // IWChart1's bars
  web::ChartSeries& BarSeries1;  // IWChart3's bars

  // The DDI table: rows 1 to 5, each with its DDI, name and count cells.
  struct DdiRow {
    web::Label& ddi;
    web::Label& name;
    web::Label& count;
  };
  std::array<DdiRow, 5> DdiRows;
};
