#include "pages/reports/ReportsPage.h"

#include <malloc.h>

#include <ctime>
#include <stdexcept>

#include "app/CsvExport.h"
#include "app/UserSession.h"
#include "pages/frame/PageFrame.h"
#include "pages/frame/TodayDates.h"
#include "reports/ReportCells.h"
#include "reports/ReportChart.h"
#include "reports/ReportDefinition.h"
#include "reports/ReportStatement.h"
#include "web/RowHold.h"
#include "web/Session.h"

namespace {

// The report links of the menu and the definition file each opens.
struct ReportLink {
  const char* handler;
  int file;
};
constexpr ReportLink kReportLinks[] = {
    {"IWLink7Click", 1},   {"IWLink8Click", 2},   {"IWLink9Click", 3},   {"IWLink30Click", 4},
    {"IWLink31Click", 5},  {"IWLink32Click", 6},  {"IWLink1Click", 7},   {"IWLink2Click", 8},
    {"IWLink3Click", 9},   {"IWLink4Click", 10},  {"IWLink5Click", 19},  {"IWLink17Click", 14},
    {"IWLink19Click", 16}, {"IWLink20Click", 15}, {"IWLink36Click", 17}, {"IWLink37Click", 18},
    {"IWLink24Click", 11}, {"IWLink25Click", 12}, {"IWLink26Click", 13}};
constexpr int kAuditReport = 20;

// A result this large goes back to the system when it is dropped, not only to the allocator.
constexpr size_t kLargeResult = 1 << 20;

// A growing result is held a quarter ahead, so that the budget is asked a few dozen times.
constexpr size_t kHoldAheadShare = 4;

constexpr const char* kNoMemoryLeft =
    "The server has no memory left for this report. Please choose a shorter period.";

// A run whose result the memory budget has no room for.
struct NoRoomForResult {};

web::GridColumn& ReportColumn(web::Grid& grid, int number) {
  if (number < 1 || number > static_cast<int>(grid.Columns.size())) {
    throw std::out_of_range("Report column " + std::to_string(number) +
                            " does not exist: the result grid has " +
                            std::to_string(grid.Columns.size()) + " columns.");
  }
  return grid.Columns[static_cast<size_t>(number - 1)];
}

}  // namespace

TfReports::TfReports(web::Session& owner)
    : web::Page(owner, "ReportsPage.json"),
      IWRegion9(Find<web::Region>("IWRegion9")),
      rptSettings(Find<web::Region>("rptSettings")),
      rReportDisplay(Find<web::Region>("rReportDisplay")),
      TIWDateSelector1(Find<web::DateSelector>("TIWDateSelector1")),
      TIWDateSelector2(Find<web::DateSelector>("TIWDateSelector2")),
      TIWCheckListBox1(Find<web::CheckList>("TIWCheckListBox1")),
      IWLink12(Find<web::Link>("IWLink12")),
      g(Find<web::Grid>("g")),
      IWChart1(Find<web::Chart>("IWChart1")),
      resultHold_(owner) {
  Bind("IWLink14Click", [this](const web::Event&) { pages::OpenPage(*this, "TIWMain"); });
  Bind("IWLink15Click", [this](const web::Event&) { pages::OpenPage(*this, "TfCallDetails"); });
  Bind("IWLink16Click", [this](const web::Event&) { pages::OpenPage(*this, "TfSettings"); });
  Bind("IWLink18Click", [this](const web::Event&) { pages::SendHelp(*this); });
  Bind("IWLink10Click", [this](const web::Event&) { pages::Logout(*this); });
  Bind("IWLink13Click", [this](const web::Event&) { IWLink13Click(); });
  Bind("IWButton1Click", [this](const web::Event&) { IWButton1Click(); });
  Bind("IWButton2Click", [this](const web::Event&) { IWButton2Click(); });
  Bind("IWLink21Click", [this](const web::Event&) { IWLink21Click(); });
  Bind("IWImage8Click", [this](const web::Event&) { IWImage8Click(); });
  BindReportLinks();

  pages::LoadPageFrame(*this);
  IWRegion9.Alignment = web::Align::Client;
  rptSettings.Alignment = web::Align::Client;
  SetDatesToToday();
  rReportDisplay.Alignment = web::Align::Client;
}

// A large result goes back to the system with the page, not only to the allocator's free lists.
TfReports::~TfReports() {
  g.SetRows(web::CellTable(g.Columns.size()));
  malloc_trim(0);
}

void TfReports::BindReportLinks() {
  for (const ReportLink& link : kReportLinks) {
    const int file = link.file;
    Bind(link.handler,
         [this, file](const web::Event&) { OpenReport(reports::ReportFilePath(file)); });
  }
  Bind("IWLink38Click", [this](const web::Event&) {
    if (CurrentFeaturesDM().RequireAdministrator()) return;
    OpenReport(reports::ReportFilePath(kAuditReport));
  });
}

// FilterField is taken before the values are listed and ReportFile only after, so a report
// that fails to open leaves ReportFile naming the one opened before.
void TfReports::OpenReport(const std::string& path) {
  const reports::FilterSource source = reports::ReadFilterSource(base::IniFile(path));
  FilterField = source.filter;
  CurrentFeaturesDM().FillCheckListFromQuery(reports::FilterValueStatement(source),
                                             TIWCheckListBox1.Items, "tic", true);
  SetDatesToToday();
  ReportFile = path;
  IWRegion9.Visible = false;
  rptSettings.Visible = true;
}

void TfReports::SetDatesToToday() {
  pages::SetDatesToToday(TIWDateSelector1, TIWDateSelector2);
}

void TfReports::IWLink13Click() {
  rptSettings.Visible = false;
  rReportDisplay.Visible = false;
  IWRegion9.Visible = true;
}

void TfReports::IWButton2Click() {
  IWRegion9.Visible = true;
  rptSettings.Visible = false;
}

void TfReports::IWLink21Click() {
  rptSettings.Visible = true;
  rReportDisplay.Visible = false;
}

std::string TfReports::DateText(const web::DateSelector& selector) const {
  return CurrentFeaturesDM().Sql().DateText(selector.Year(), selector.Month(), selector.Day());
}

std::string TfReports::TickedFilterText() const {
  std::vector<std::string> ticked;
  for (const web::CheckListItem& item : TIWCheckListBox1.Items) {
    if (item.checked) ticked.push_back(item.text);
  }
  return reports::FilterText(FilterField, ticked);
}

// The result region shows only what a run that fully succeeded has put into it.
void TfReports::IWButton1Click() {
  if (!RunReport(DateText(TIWDateSelector1), DateText(TIWDateSelector2), TickedFilterText())) {
    return;
  }
  rptSettings.Visible = false;
  rReportDisplay.Visible = true;
}

// A statement that cannot be assembled never runs, and one that the database rejects is shown
// and logged; either way the report settings stay, as they do when the memory budget has no room
// for the result. A failure while the result is laid out leaves the handler, so the framework
// shows it. The rows go straight from the database into a compact table, which takes the grid's
// place only once it is complete.
bool TfReports::RunReport(const std::string& startDate, const std::string& endDate,
                          const std::string& filterText) {
  TFeaturesDM& dm = CurrentFeaturesDM();
  const base::IniFile definition(ReportFile);
  std::string statement;
  try {
    statement = reports::BuildReportSql(definition, startDate, endDate, filterText);
  } catch (const std::exception& error) {
    Owner().ShowMessage(error.what());
    return false;
  }
  web::CellTable rows(g.Columns.size());
  web::RowHold hold(Owner());
  dm.q.SetSQL(statement);
  try {
    FillReportRows(definition, rows, hold);
  } catch (const NoRoomForResult&) {
    Owner().ShowMessage(kNoMemoryLeft);
    return false;
  } catch (const db::Error& error) {
    dm.WriteLog(std::string(" Error ") + error.what() + "  --" + statement);
    Owner().ShowMessage(error.what());
    return false;
  }
  SetupReportColumns(definition);
  const size_t replaced = resultHold_.Bytes();
  g.SetRows(std::move(rows));
  resultHold_ = std::move(hold);
  if (replaced >= kLargeResult) malloc_trim(0);
  DrawReportChart(definition);
  return true;
}

void TfReports::SetupReportColumns(const base::IniFile& definition) {
  const int shown = reports::ReadDefinitionInt(definition, "ReportDisplay", "tot", 0);
  IWLink12.Caption = definition.ReadString("Report", "Name", "");
  for (int n = 1; n <= shown; ++n) {
    web::GridColumn& column = ReportColumn(g, n);
    column.Title = definition.ReadString("ReportDisplay", "C" + std::to_string(n), "");
    column.Visible = true;
  }
  for (int n = shown + 1; n <= static_cast<int>(g.Columns.size()); ++n) {
    ReportColumn(g, n).Visible = false;
  }
}

// The result rows and the empty row after them, held against the memory budget as the table
// grows.
void TfReports::FillReportRows(const base::IniFile& definition, web::CellTable& rows,
                               web::RowHold& hold) {
  TFeaturesDM& dm = CurrentFeaturesDM();
  const int shown = reports::ReadDefinitionInt(definition, "ReportDisplay", "tot", 0);
  const std::vector<reports::ColumnRule> rules = reports::ReadColumnRules(definition, shown);
  auto keep = [&rows, &hold] {
    const size_t bytes = web::Grid::HeldBytesWith(rows);
    if (bytes > hold.Bytes() && !hold.Set(bytes + bytes / kHoldAheadShare)) {
      throw NoRoomForResult();
    }
  };
  std::vector<std::string> cells(rules.size());
  dm.q.OpenEach([&] {
    for (size_t n = 0; n < rules.size(); ++n) {
      cells[n] = reports::ReportCellValue(rules[n], dm, dm.q);
    }
    rows.AddRow(cells);
    keep();
  });
  rows.AddEmptyRows(1);
  keep();
  rows.ShrinkToFit();
  hold.Set(web::Grid::HeldBytesWith(rows));  // less than held: gives back the rest
}

void TfReports::DrawReportChart(const base::IniFile& definition) {
  const reports::ChartPlan plan = reports::PlanReportChart(
      definition, g.RowsPerPage, [this](int column, int row) -> std::optional<std::string> {
        if (column < 0 || row < 0 || column >= static_cast<int>(g.Columns.size()) ||
            row >= g.TotalRows()) {
          return std::nullopt;
        }
        return g.Cell(column, row);
      });
  IWChart1.Visible = plan.visible;
  if (!plan.visible) return;
  IWChart1.Title = plan.title;
  web::ChartSeries& pie = IWChart1.SeriesNamed("Series1");
  web::ChartSeries& bars = IWChart1.SeriesNamed("Series2");
  pie.Clear();
  bars.Clear();
  pie.Active = plan.kind == reports::ChartPlan::Kind::Pie;
  bars.Active = !pie.Active;
  web::ChartSeries& series = pie.Active ? pie : bars;
  for (const auto& point : plan.points) series.Add(point.value, point.label);
}

// The grid as the export writes it: the titles of the shown columns, then every row of every
// page up to the last shown column (the seventeenth when none is shown).
void TfReports::IWImage8Click() {
  auto date = [](const web::DateSelector& selector) {
    return app::CsvExport::Date{selector.Day(), selector.Month(), selector.Year()};
  };
  app::CsvExport csv(IWLink12.Caption, date(TIWDateSelector1), date(TIWDateSelector2));
  std::vector<std::string> header;
  size_t exported = g.Columns.size();
  for (size_t c = 0; c < g.Columns.size(); ++c) {
    if (!g.Columns[c].Visible) continue;
    header.push_back(g.Columns[c].Title);
    exported = c + 1;
  }
  csv.AddFields(header);
  for (int row = 0; row < g.TotalRows(); ++row) {
    std::vector<std::string> fields;
    for (size_t c = 0; c < exported; ++c) fields.push_back(g.Cell(static_cast<int>(c), row));
    csv.AddFields(fields);
  }
  const app::CsvExport::Saved saved = csv.Save(IWLink12.Caption, std::time(nullptr));
  Owner().SendFile(saved.path, saved.downloadName);
}
