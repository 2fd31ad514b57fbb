/*
 * The cells stay in a CellTable in the order page code filled them, and order_ maps each grid row
 * to a table row, so sorting only permutes row numbers. Sort reads one column, picks a calendar
 * reading when every non-empty cell is a date or time, builds a SortKey per row and stable-sorts
 * row indices. Configure can add columns after rows exist, so FitTable widens the table before
 * anything indexes it by column. Render writes the current page as HTML, and TakeEvent turns the
 * page's click details back into paging, sorting or an image event.
 */
#include "web/Grid.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "web/FormFields.h"

namespace web {
namespace {

const char* AlignCss(TextAlign align) {
  switch (align) {
    case TextAlign::Left:
      return "left";
    case TextAlign::Right:
      return "right";
    default:
      return "center";
  }
}

bool AllDigits(std::string_view text) {
  // Empty text does not count as all digits, so an empty part of a number or duration sends the
  // cell to text.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Nothing for a number beyond the range of a double: it sorts as text.
std::optional<double> Number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// A number ("-12", "3.5") or a duration ("HH:MM:SS", hours of any length) as its value.
std::optional<double> SortValue(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    // For "12:34:56" the colon is at 2, the minutes are "34" and the seconds start at 6, giving
    // "56". The size check below demands exactly colon + 6 characters, and the value is 12*3600 +
    // 34*60 + 56 = 45296.
    const std::string_view minutes = text.substr(colon + 1, 2);
    const std::string_view seconds = text.substr(std::min(text.size(), colon + 4));
    if (!AllDigits(text.substr(0, colon)) || text.size() != colon + 6 || text[colon + 3] != ':' ||
        !AllDigits(minutes) || !AllDigits(seconds)) {
      return std::nullopt;
    }
    // Hours may be any number of digits, and hours too large for a double make the cell sort as
    // text. Minutes and seconds are two checked digits each, so their Number calls below always
    // succeed.
    const auto hours = Number(text.substr(0, colon));
    if (!hours) return std::nullopt;
    return *hours * 3600 + *Number(minutes) * 60 + *Number(seconds);
  }
  // The leading minus is stripped only for the shape check. Both sides of a point must be
  // non-empty digits, so ".5", "5." and "+5" sort as text, while "-12" and "3.5" reach Number with
  // their sign.
  const std::string_view digits = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
  const size_t point = digits.find('.');
  if (!AllDigits(digits.substr(0, point)) ||
      (point != std::string_view::npos && !AllDigits(digits.substr(point + 1)))) {
    return std::nullopt;
  }
  return Number(text);
}

// Two digits from `at`, within [lowest, highest].
std::optional<int> TwoDigits(std::string_view text, size_t at, int lowest, int highest) {
  const std::string_view part = text.substr(at, 2);
  if (part.size() != 2 || !AllDigits(part)) return std::nullopt;
  const int value = (part[0] - '0') * 10 + (part[1] - '0');
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

// "dd/mm/yyyy" as a number that grows with the date.
std::optional<double> DateValue(std::string_view text) {
  if (text.size() != 10 || text[2] != '/' || text[5] != '/' || !AllDigits(text.substr(6))) {
    return std::nullopt;
  }
  const auto day = TwoDigits(text, 0, 1, 31);
  const auto month = TwoDigits(text, 3, 1, 12);
  if (!day || !month) return std::nullopt;
  // The parts are weighted as yyyymmdd, so "05/03/2024" gives 20240305, which grows with the date.
  // The day is checked only against 1..31, not against its month.
  return *Number(text.substr(6)) * 10000 + *month * 100 + *day;
}

// "HH:MM" or "HH:MM:SS", a time of day, in seconds.
std::optional<double> TimeValue(std::string_view text) {
  if ((text.size() != 5 && text.size() != 8) || text[2] != ':' ||
      (text.size() == 8 && text[5] != ':')) {
    return std::nullopt;
  }
  const auto hours = TwoDigits(text, 0, 0, 23);
  const auto minutes = TwoDigits(text, 3, 0, 59);
  // Without seconds the optional holds 0, which counts as present in the check below.
  const auto seconds = text.size() == 8 ? TwoDigits(text, 6, 0, 59) : 0;
  if (!hours || !minutes || !seconds) return std::nullopt;
  return *hours * 3600 + *minutes * 60 + *seconds;
}

// "dd/mm/yyyy HH:MM" or "dd/mm/yyyy HH:MM:SS".
std::optional<double> DateTimeValue(std::string_view text) {
  if (text.size() < 11 || text[10] != ' ') return std::nullopt;
  const auto date = DateValue(text.substr(0, 10));
  const auto time = TimeValue(text.substr(11));
  if (!date || !time) return std::nullopt;
  // A time of day stays below 86400, so scaling the date by 86400 puts every time of a later day
  // after every time of an earlier one.
  return *date * 86400 + *time;
}

using Reading = std::optional<double> (*)(std::string_view);

// Dates, dates with times or times of day, when every non-empty cell of the column is one
// of them; nothing otherwise.
Reading CalendarReading(const std::vector<std::string_view>& cells) {
  // The three shapes have different lengths (10, at least 16, and 5 or 8), so a column with any
  // non-empty cell can match at most one of them.
  for (const Reading reading : {DateValue, DateTimeValue, TimeValue}) {
    bool any = false;
    const bool all = std::all_of(cells.begin(), cells.end(), [&](std::string_view cell) {
      if (cell.empty()) return true;
      any = true;
      return reading(cell).has_value();
    });
    // A wholly empty column has nothing to judge, so it gets no calendar reading and all of its
    // keys are kind 2.
    if (any && all) return reading;
  }
  return nullptr;
}

// Numbers and durations first, by value; then other text; empty cells last. A column of
// dates or times sorts by their reading.
struct SortKey {
  int kind = 0;  // 0 value, 1 text, 2 empty
  double value = 0;
  std::string_view text;

  SortKey(std::string_view cell, Reading calendar) : text(cell) {
    if (cell.empty()) {
      kind = 2;
    } else if (const auto number = calendar ? calendar(cell) : SortValue(cell)) {
      value = *number;
    } else {
      kind = 1;
    }
  }
  // Orders two keys of non-empty cells.
  bool Before(const SortKey& other) const {
    if (kind != other.kind) return kind < other.kind;
    return kind == 0 ? value < other.value : text < other.text;
  }
};

}  // namespace

// ---- Grid ----

void Grid::ClearCells() {
  const size_t rows = order_.size();
  cells_ = CellTable(Columns.size());
  cells_.AddEmptyRows(rows);
  for (size_t i = 0; i < rows; ++i) order_[i] = static_cast<int>(i);
  SortColumn = -1;
}

void Grid::FitTable() {
  // The table is rebuilt only when Columns has changed size. The row order survives because order_
  // indexes table rows, and each row keeps its position in the table.
  if (cells_.Columns() == Columns.size()) return;
  CellTable fitted(Columns.size());
  std::vector<std::string> row(Columns.size());
  for (size_t r = 0; r < cells_.Rows(); ++r) {
    for (size_t c = 0; c < row.size(); ++c) {
      row[c] = c < cells_.Columns() ? std::string(cells_.Cell(c, r)) : std::string();
    }
    fitted.AddRow(row);
  }
  cells_ = std::move(fitted);
}

// Rows beyond the count go from the table too while it is in the order filled.
void Grid::SetTotalRows(int rows) {
  FitTable();
  const size_t count = static_cast<size_t>(std::max(rows, 0));
  if (count < order_.size()) {
    order_.resize(count);
    // While unsorted, order_ is the identity, so the dropped grid rows are exactly the table's
    // last rows. Once sorted they are scattered through the table, which keeps them.
    if (SortColumn < 0) cells_.Truncate(count);
  }
  while (order_.size() < count) {
    // Each added row gets a fresh empty table row at the table's end, which after a sorted shrink
    // lies beyond rows that are still held.
    order_.push_back(static_cast<int>(cells_.Rows()));
    cells_.AddEmptyRows(1);
  }
  CurrentPage = std::min(CurrentPage, PageCount() - 1);
  if (ActiveRow >= rows) ActiveRow = -1;
}

void Grid::SetRows(CellTable rows) {
  // No fitting happens here: a column count that differs from Columns throws std::invalid_argument
  // and leaves the grid unchanged.
  if (rows.Columns() != Columns.size()) {
    throw std::invalid_argument("Grid " + Name() + " has " + std::to_string(Columns.size()) +
                                " columns, not " + std::to_string(rows.Columns()) + ".");
  }
  cells_ = std::move(rows);
  order_.assign(cells_.Rows(), 0);
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
  // Trimming capacity to the row count keeps HeldBytes equal to what HeldBytesWith predicts for
  // the same rows.
  order_.shrink_to_fit();
  SortColumn = -1;
  CurrentPage = 0;
  ActiveRow = -1;
}

size_t Grid::HeldBytes() const {
  return cells_.Bytes() + order_.capacity() * sizeof(int);
}

size_t Grid::HeldBytesWith(const CellTable& rows) {
  return rows.Bytes() + rows.Rows() * sizeof(int);
}

int Grid::PageCount() const {
  // This is ceiling division with a floor of one page. 31 rows at 15 per page give (31 + 14) / 15
  // = 3, and no rows still give one page.
  return std::max(1, (TotalRows() + RowsPerPage - 1) / RowsPerPage);
}

std::string_view Grid::Text(size_t column, int row) const {
  return cells_.Cell(column, static_cast<size_t>(FilledRow(row)));
}

const std::string Grid::Cell(int column, int row) const {
  if (column < 0)
    throw std::out_of_range("Grid " + Name() + " has no column " + std::to_string(column) + ".");
  return std::string(Text(static_cast<size_t>(column), row));
}

void Grid::SetCell(int column, int row, std::string_view text) {
  if (column < 0)
    throw std::out_of_range("Grid " + Name() + " has no column " + std::to_string(column) + ".");
  FitTable();
  cells_.SetCell(static_cast<size_t>(column), static_cast<size_t>(FilledRow(row)), text);
}

int Grid::FilledRow(int row) const {
  // at() checks the bound, and a negative row becomes a huge size_t, so it throws
  // std::out_of_range too.
  return order_.at(static_cast<size_t>(row));
}

void Grid::Sort(int column, bool ascending) {
  if (column < 0 || column >= static_cast<int>(Columns.size())) {
    throw std::out_of_range("Grid " + Name() + " has no column " + std::to_string(column) + ".");
  }
  FitTable();
  std::vector<std::string_view> cells;
  cells.reserve(order_.size());
  for (int row = 0; row < TotalRows(); ++row)
    cells.push_back(Text(static_cast<size_t>(column), row));
  const Reading calendar = CalendarReading(cells);
  std::vector<SortKey> keys;
  std::vector<size_t> order(order_.size());
  keys.reserve(order_.size());
  for (size_t i = 0; i < order_.size(); ++i) {
    keys.emplace_back(cells[i], calendar);
    order[i] = i;
  }
  // Indices into keys are sorted rather than the keys themselves. stable_sort keeps rows with
  // equal keys in their shown order, so successive sorts by different columns nest.
  std::stable_sort(order.begin(), order.end(), [&keys, ascending](size_t a, size_t b) {
    const SortKey& x = keys[a];
    const SortKey& y = keys[b];
    // Empty cells go last in either direction and keep their relative order; only pairs of
    // non-empty cells reach the direction test.
    if (x.kind == 2 || y.kind == 2) return x.kind < y.kind;
    // Descending reverses the whole key order, kind included, so text comes before numbers. The
    // cells "b", "2", "", "10" give 2, 10, b, "" ascending and b, 10, 2, "" descending.
    return ascending ? x.Before(y) : y.Before(x);
  });
  const int active = ActiveRow;
  std::vector<int> sorted;
  sorted.reserve(order_.size());
  for (const size_t i : order) {
    // ActiveRow is a grid row, the same kind of index as i, so it follows that row to its new
    // position. The value -1 never matches and stays -1.
    if (static_cast<int>(i) == active) ActiveRow = static_cast<int>(sorted.size());
    sorted.push_back(order_[i]);
  }
  order_ = std::move(sorted);
  SortColumn = column;
  SortAscending = ascending;
  CurrentPage = 0;
}

int Grid::ImageColumn() const {
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (Columns[i].Image) return static_cast<int>(i);
  }
  return -1;
}

void Grid::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  RowsPerPage = std::max(1, layout.value("rowsPerPage", RowsPerPage));
  RowHeight = layout.value("rowHeight", RowHeight);
  Banded = layout.value("banded", Banded);
  Sortable = layout.value("sortable", Sortable);
  if (layout.contains("headerColor")) {
    HeaderColour = ParseCssColor(layout["headerColor"].get<std::string>()).value_or(HeaderColour);
  }
  if (layout.contains("headerFontColor")) {
    HeaderFontColour =
        ParseCssColor(layout["headerFontColor"].get<std::string>()).value_or(HeaderFontColour);
  }
  if (layout.contains("selectedColor")) {
    SelectedColour =
        ParseCssColor(layout["selectedColor"].get<std::string>()).value_or(SelectedColour);
  }
  if (layout.contains("cellFont")) ReadFont(layout["cellFont"], CellFont);
  if (layout.contains("headerFont")) ReadFont(layout["headerFont"], HeaderFont);
  // Columns from the layout are appended after any already in Columns, in layout order.
  for (const auto& entry : layout.value("columns", nlohmann::json::array())) {
    GridColumn column;
    column.Title = entry.value("title", column.Title);
    column.Width = entry.value("width", column.Width);
    column.Visible = entry.value("visible", column.Visible);
    const std::string align = entry.value("align", std::string("center"));
    column.Alignment = align == "left"    ? TextAlign::Left
                       : align == "right" ? TextAlign::Right
                                          : TextAlign::Center;
    column.Image = entry.value("image", column.Image);
    column.ButtonText = entry.value("buttonText", column.ButtonText);
    Columns.push_back(column);
  }
}

void Grid::RenderHeader(std::string& out) const {
  const std::string name = JsString(Name());
  out += "<thead><tr style=\"background:" + CssColor(HeaderColour) +
         ";color:" + CssColor(HeaderFontColour) + ";" + FontCss(HeaderFont) + "\">";
  for (size_t c = 0; c < Columns.size(); ++c) {
    const GridColumn& column = Columns[c];
    if (!column.Visible) continue;
    out += "<th style=\"width:" + std::to_string(column.Width) + "px\"";
    std::string title = HtmlEscape(column.Title);
    if (Sortable && Enabled) {
      // c counts every column, hidden ones included, so the detail indexes Columns as TakeEvent
      // expects.
      out += " class=\"c-clickable\" onclick=\"" +
             HtmlEscape("return ev(" + name + "+'.sort:" + std::to_string(c) + "')") + "\"";
      if (SortColumn == static_cast<int>(c)) title += SortAscending ? " &#9650;" : " &#9660;";
    }
    out += ">" + title + "</th>";
  }
  out += "</tr></thead>";
}

void Grid::RenderCell(std::string& out, const GridColumn& column, std::string_view text,
                      int shownRow) const {
  out += "<td style=\"text-align:" + std::string(AlignCss(column.Alignment)) + "\">";
  // An image column without a picture shows its text. With a picture, an empty cell or a disabled
  // grid renders an empty td instead.
  if (!column.Image || PictureUrl.empty()) {
    out += HtmlEscape(text);
  } else if (!text.empty() && Enabled) {
    out += "<img class=\"c-clickable\" src=\"" + HtmlEscape(PictureUrl) + "\" alt=\"" +
           HtmlEscape(column.ButtonText) + "\" title=\"" + HtmlEscape(column.ButtonText) +
           "\" onclick=\"" +
           HtmlEscape("return ev(" + JsString(Name()) + "+'.image:" + std::to_string(shownRow) +
                      "')") +
           "\">";
  }
  out += "</td>";
}

void Grid::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  const std::string name = HtmlEscape(JsString(Name()));
  out += "<div class=\"c-grid\" " + BoxStyle(box) + "><table>";
  RenderHeader(out);
  out += "<tbody style=\"" + FontCss(CellFont) + "\">";
  const int first = CurrentPage * RowsPerPage;
  const int last = std::min(TotalRows(), first + RowsPerPage);
  for (int row = first; row < last; ++row) {
    std::string style = "height:" + std::to_string(RowHeight) + "px";
    // The selected row's colour wins over banding. Banding follows the grid row number, so the
    // stripes continue across pages.
    if (row == ActiveRow) {
      style += ";background:" + CssColor(SelectedColour);
    } else if (Banded && row % 2 == 1) {
      style += ";background:#F4F4F4";
    }
    out += "<tr style=\"" + style + "\">";
    for (size_t c = 0; c < Columns.size(); ++c) {
      if (Columns[c].Visible) {
        // row - first is the row's place on the page, the number that an image click sends back.
        RenderCell(out, Columns[c], Text(c, row), row - first);
      }
    }
    out += "</tr>";
  }
  out += "</tbody></table><div class=\"c-pager\"><button type=\"button\" onclick=\"return ev(" +
         name + "+'.prev')\">Prev</button> <span>Page " + std::to_string(CurrentPage + 1) + " of " +
         std::to_string(PageCount()) + "</span> <button type=\"button\" onclick=\"return ev(" +
         name + "+'.next')\">Next</button></div></div>";
}

std::optional<Event> Grid::TakeEvent(std::string_view detail) {
  if (detail == "prev") {
    CurrentPage = std::max(0, CurrentPage - 1);
    return std::nullopt;
  }
  if (detail == "next") {
    CurrentPage = std::min(PageCount() - 1, CurrentPage + 1);
    return std::nullopt;
  }
  constexpr std::string_view kSort = "sort:";
  if (detail.substr(0, kSort.size()) == kSort) {
    const auto column = SmallNumber(detail.substr(kSort.size()));
    // The column must exist in Columns and be visible, so a detail naming a hidden or missing
    // column does nothing. SmallNumber has already refused signs and more than six digits.
    if (Sortable && column && *column < static_cast<int>(Columns.size()) &&
        Columns[static_cast<size_t>(*column)].Visible) {
      // A click on the current column while ascending turns it descending; any other click sorts
      // ascending.
      Sort(*column, SortColumn != *column || !SortAscending);
    }
    return std::nullopt;
  }
  constexpr std::string_view kImage = "image:";
  if (detail.substr(0, kImage.size()) != kImage) return std::nullopt;
  const auto row = SmallNumber(detail.substr(kImage.size()));
  // The row is relative to the shown page. With 15-row pages, row 3 on the third page (CurrentPage
  // 2) means grid row 33, which must be below TotalRows.
  if (!row || *row >= RowsPerPage || CurrentPage * RowsPerPage + *row >= TotalRows() ||
      ImageColumn() < 0) {
    return std::nullopt;
  }
  auto event = BoundEvent("OnImageClick");
  if (event) {
    event->row = *row;
    event->column = ImageColumn();
  }
  return event;
}

}  // namespace web
