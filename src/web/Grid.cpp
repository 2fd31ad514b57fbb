#include "web/Grid.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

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

std::optional<int> SmallNumber(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// ---- Grid ----

void Grid::ClearCells() {
  for (auto& row : cells_) std::fill(row.begin(), row.end(), std::string());
}

void Grid::SetTotalRows(int rows) {
  cells_.resize(static_cast<size_t>(std::max(rows, 0)), std::vector<std::string>(Columns.size()));
  CurrentPage = std::min(CurrentPage, PageCount() - 1);
  if (ActiveRow >= rows) ActiveRow = -1;
}

int Grid::PageCount() const {
  return std::max(1, (TotalRows() + RowsPerPage - 1) / RowsPerPage);
}

std::string& Grid::Cell(int column, int row) {
  return cells_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
}

const std::string& Grid::Cell(int column, int row) const {
  return cells_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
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

void Grid::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  const std::string name = HtmlEscape(JsString(Name()));
  out += "<div class=\"c-grid\" " + BoxStyle(box) +
         "><table><thead><tr style=\"background:" + CssColor(HeaderColour) +
         ";color:" + CssColor(HeaderFontColour) + "\">";
  for (const auto& column : Columns) {
    if (!column.Visible) continue;
    out += "<th style=\"width:" + std::to_string(column.Width) + "px\">" +
           HtmlEscape(column.Title) + "</th>";
  }
  out += "</tr></thead><tbody>";
  const int first = CurrentPage * RowsPerPage;
  const int last = std::min(TotalRows(), first + RowsPerPage);
  for (int row = first; row < last; ++row) {
    std::string style = "height:" + std::to_string(RowHeight) + "px";
    if (row == ActiveRow) {
      style += ";background:" + CssColor(SelectedColour);
    } else if (Banded && row % 2 == 1) {
      style += ";background:#F4F4F4";
    }
    out += "<tr style=\"" + style + "\">";
    for (size_t c = 0; c < Columns.size(); ++c) {
      const GridColumn& column = Columns[c];
      if (!column.Visible) continue;
      const std::string& text = cells_[static_cast<size_t>(row)][c];
      out += "<td style=\"text-align:" + std::string(AlignCss(column.Alignment)) + "\">";
      if (!column.Image) {
        out += HtmlEscape(text);
      } else if (!text.empty() && Enabled) {
        out += "<img class=\"c-clickable\" src=\"" + HtmlEscape(PictureUrl) + "\" alt=\"" +
               HtmlEscape(column.ButtonText) + "\" title=\"" + HtmlEscape(column.ButtonText) +
               "\" onclick=\"return ev(" + name + "+'.image:" + std::to_string(row - first) +
               "')\">";
      }
      out += "</td>";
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
  constexpr std::string_view kImage = "image:";
  if (detail.substr(0, kImage.size()) != kImage) return std::nullopt;
  const auto row = SmallNumber(detail.substr(kImage.size()));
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

// ---- CheckList ----

void CheckList::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  const std::string name = HtmlEscape(Name());
  out += "<div class=\"c-checklist\" " + BoxStyle(box) + " data-list=\"" + name +
         "\"><input type=\"hidden\" name=\"" + name + "\" value=\"\">";
  for (size_t i = 0; i < Items.size(); ++i) {
    out += "<label><input type=\"checkbox\" value=\"" + std::to_string(i) + "\"" +
           (Items[i].checked ? " checked" : "") + (Enabled ? "" : " disabled") + ">" +
           HtmlEscape(Items[i].text) + "</label>";
  }
  out += "</div>";
}

std::vector<bool> CheckList::Ticks(const FormValues& values) const {
  const std::string& text = values.at(Name());
  std::vector<bool> ticks(Items.size(), false);
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find(',', position);
    if (end == std::string::npos) end = text.size();
    const auto index = SmallNumber(std::string_view(text).substr(position, end - position));
    if (!index || *index >= static_cast<int>(Items.size())) {
      throw InputError("'" + text + "' is not a valid selection of " + Name() + ".");
    }
    ticks[static_cast<size_t>(*index)] = true;
    position = end + 1;
  }
  return ticks;
}

void CheckList::CheckInput(const FormValues& values) const {
  if (values.count(Name())) Ticks(values);
}

void CheckList::ApplyInput(const FormValues& values) {
  if (!values.count(Name())) return;
  const auto ticks = Ticks(values);
  for (size_t i = 0; i < Items.size(); ++i) Items[i].checked = ticks[i];
}

}  // namespace web
