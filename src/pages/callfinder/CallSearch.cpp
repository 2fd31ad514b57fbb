#include <algorithm>
#include <ctime>

#include "app/UserSession.h"
#include "base/TextEncoding.h"
#include "pages/callfinder/CallFinderPage.h"
#include "pages/frame/CallGrid.h"
#include "web/Edits.h"
#include "web/Selectors.h"

namespace {

callfinder::Date Today() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  return {today.tm_year + 1900, today.tm_mon + 1, today.tm_mday};
}

callfinder::Date DateOf(const web::DateSelector& selector) {
  return {selector.Year(), selector.Month(), selector.Day()};
}

// The texts are searched as parts of LIKE patterns, which the databases refuse beyond a length
// (SQLite 50,000 bytes, SQL Server 8,000); no stored value comes near this one.
constexpr size_t kLongestSearchText = 4000;

// The calls and the blank row that closes the list. Where the calls end before the page shown,
// the last page that holds one shows (the first when there are none), not the blank row alone.
void SetCallCount(web::Grid& grid, int calls) {
  grid.SetTotalRows(calls + 1);
  grid.CurrentPage = std::min(grid.CurrentPage, std::max(0, calls - 1) / grid.RowsPerPage);
}

const std::string& SearchText(const web::Edit& edit) {
  if (base::CharacterCount(edit.Text) > kLongestSearchText) {
    throw web::InputError("A search text may hold at most " + std::to_string(kLongestSearchText) +
                          " characters.");
  }
  return edit.Text;
}

}  // namespace

callfinder::CallFilters TfCallDetails::ReadFilters() const {
  callfinder::CallFilters filters;
  filters.start = DateOf(TIWDateSelector1);
  filters.end = DateOf(TIWDateSelector2);
  filters.callTag = SearchText(IWEdit3);
  filters.cliName = SearchText(IWEdit2);
  filters.number = SearchText(IWEdit1);
  filters.extension = SearchText(IWEdit5);
  filters.agentName = SearchText(IWEdit6);
  filters.callType = IWRadioGroup1.ItemIndex;
  filters.startSeconds = TIWAdvTimeEdit1.TotalSeconds();
  filters.endSeconds = TIWAdvTimeEdit2.TotalSeconds();
  filters.minSeconds = minDur.TotalSeconds();
  filters.maxSeconds = maxDur.TotalSeconds();
  if (IWComboBox1.ItemIndex > 0) filters.ddiListEntry = IWComboBox1.Items.at(IWComboBox1.ItemIndex);
  filters.ddiText = SearchText(IWEdit7);
  return filters;
}

// A database made by an earlier schema lacks the index that the newest-first form walks.
callfinder::SearchForm TfCallDetails::FormFor(const callfinder::CallFilters& filters) const {
  TFeaturesDM& dm = CurrentFeaturesDM();
  if (dm.Sql().kind() == db::Dialect::Kind::TSql) return callfinder::SearchForm::Joined;
  const callfinder::SearchForm form = callfinder::SqliteSearchForm(filters, Today());
  if (form != callfinder::SearchForm::NewestFirst) return form;
  const std::string indexes = dm.GetQueryValue(
      "0", "r", "select count(*) as r from sqlite_master where type = 'index' and name = :name",
      {{"name", callfinder::kNewestIndex}});
  return indexes == "0" ? callfinder::SearchForm::ByDate : form;
}

// The grid and RecordIds change only once the statement has run: a bad filter value or a
// refused statement leaves the last result as it was.
void TfCallDetails::SearchCalls() {
  TFeaturesDM& dm = CurrentFeaturesDM();
  db::Query& calls = dm.qCalls;
  calls.Close();
  calls.SetSQL("");
  const callfinder::CallFilters filters = ReadFilters();
  const callfinder::Statement statement =
      callfinder::CallSearchStatement(filters, dm.UserFilter, dm.Sql(), FormFor(filters));
  calls.SetSQL(statement.sql);
  calls.Open(statement.params);
  calls.First();
  gCalls.ClearCells();
  SetCallCount(gCalls, calls.RecordCount());
  gCalls.ActiveRow = -1;  // it would mark another call
  std::fill(RecordIds.begin(), RecordIds.end(), std::string());
  FillRows(calls);
  calls.Close();
}

// A call that cannot be read ends the list: the calls before it stay, followed by the blank row.
void TfCallDetails::FillRows(db::Query& calls) {
  TFeaturesDM& dm = CurrentFeaturesDM();
  for (int row = 0; !calls.Eof(); ++row, calls.Next()) {
    pages::CallGridCells cells;
    try {
      cells = pages::CallCells(dm, calls);
    } catch (...) {
      SetCallCount(gCalls, row);
      calls.Close();
      throw;
    }
    RecordIds.at(row) = dm.GetFieldText("rec_id", calls);
    for (size_t column = 0; column < cells.size(); ++column) {
      gCalls.SetCell(static_cast<int>(column), row, cells[column]);
    }
  }
}
