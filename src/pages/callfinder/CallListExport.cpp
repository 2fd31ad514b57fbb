#include <ctime>

#include "app/CsvExport.h"
#include "pages/callfinder/CallFinderPage.h"
#include "web/Selectors.h"
#include "web/Session.h"

namespace {

// The Play column, which holds the stored file name, is never exported.
constexpr size_t kExportedColumns = 11;

app::CsvExport::Date DateOf(const web::DateSelector& selector) {
  return {selector.Day(), selector.Month(), selector.Year()};
}

}  // namespace

// The rows of every page as the grid holds them, blank last row included, in the columns shown.
// A missing Temp/Reports fails the save with its path, and nothing is sent.
void TfCallDetails::IWImage8Click() {
  app::CsvExport csv("CallFinder", DateOf(TIWDateSelector1), DateOf(TIWDateSelector2));
  std::vector<int> exported;
  std::vector<std::string> header;
  for (size_t c = 0; c < kExportedColumns && c < gCalls.Columns.size(); ++c) {
    if (!gCalls.Columns[c].Visible) continue;
    exported.push_back(static_cast<int>(c));
    header.push_back(gCalls.Columns[c].Title);
  }
  csv.AddFields(header);
  for (int row = 0; row < gCalls.TotalRows(); ++row) {
    std::vector<std::string> fields;
    for (const int c : exported) fields.push_back(gCalls.Cell(c, row));
    csv.AddFields(fields);
  }
  const app::CsvExport::Saved saved = csv.Save("CallFinder", std::time(nullptr));
  Owner().SendFile(saved.path, saved.downloadName);
}
