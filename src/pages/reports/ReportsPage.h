#pragma once
#include <string>

#include "base/Settings.h"
#include "web/CellTable.h"
#include "web/Chart.h"
#include "web/Grid.h"
#include "web/Labels.h"
#include "web/Lists.h"
#include "web/Page.h"
#include "web/Region.h"
#include "web/RowHold.h"
#include "web/Selectors.h"

// The reports page: the report menu, a report's settings (dates and filter values) and the
// result of its last run (grid, chart and CSV export), one of the three shown at a time.
class TfReports : public web::Page {
 public:
  explicit TfReports(web::Session& owner);
  ~TfReports() override;

  // The definition file of the report opened last, set only when opening succeeds.
  std::string ReportFile;
  // The Filter expression of the report opened last, for the run's filter condition.
  std::string FilterField;

  void OpenReport(const std::string& path);
  void SetDatesToToday();

  void IWLink13Click();   // Reports: back to the report menu
  void IWButton1Click();  // Run Report
  void IWButton2Click();  // <-Back
  void IWLink21Click();   // Back To Filters
  void IWImage8Click();   // CSV export

  // Runs the open report; true when the statement ran and the result region was filled.
  bool RunReport(const std::string& startDate, const std::string& endDate,
                 const std::string& filterText);

  web::Region& IWRegion9;               // report menu
  web::Region& rptSettings;             // report settings
  web::Region& rReportDisplay;          // report result
  web::DateSelector& TIWDateSelector1;  // start date
  web::DateSelector& TIWDateSelector2;  // end date
  web::CheckList& TIWCheckListBox1;     // filter values
  web::Link& IWLink12;                  // report name above the result
  web::Grid& g;                         // result grid
  web::Chart& IWChart1;                 // result chart

 private:
  void BindReportLinks();
  std::string DateText(const web::DateSelector& selector) const;
  std::string TickedFilterText() const;
  void SetupReportColumns(const base::IniFile& definition);
  void FillReportRows(const base::IniFile& definition, web::CellTable& rows, web::RowHold& hold);
  void DrawReportChart(const base::IniFile& definition);

  web::RowHold resultHold_;  // the grid's rows, against the server's memory budget
};
