#pragma once
#include <string>
#include <vector>

#include "app/SessionData.h"
#include "web/Component.h"

namespace web {

struct GridColumn {
  std::string Title;
  int Width = 64;
  bool Visible = true;
  TextAlign Alignment = TextAlign::Center;
  bool Image = false;      // shows the grid's picture where its cell holds text
  std::string ButtonText;  // the picture's text
};

// A paged grid of text cells: grid row r is counted over all pages, page p shows rows
// RowsPerPage * p to RowsPerPage * p + RowsPerPage - 1. Prev and Next change the shown page.
class Grid : public Component {
 public:
  using Component::Component;
  std::vector<GridColumn> Columns;
  int RowsPerPage = 15;
  int CurrentPage = 0;
  int ActiveRow = -1;  // selected row, counted over all pages
  int RowHeight = 22;
  bool Banded = true;
  std::string PictureUrl;
  Color HeaderColour = 0xE7E7E7;
  Color HeaderFontColour = 0x000080;
  Color SelectedColour = 0xA7C8F0;

  void ClearCells();
  void SetTotalRows(int rows);  // keeps the cells of the rows that remain
  int TotalRows() const { return static_cast<int>(cells_.size()); }
  int PageCount() const;
  std::string& Cell(int column, int row);  // throws std::out_of_range
  const std::string& Cell(int column, int row) const;

  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
  // "image:ROW" with the row on the shown page, "prev", "next".
  std::optional<Event> TakeEvent(std::string_view detail) override;

 private:
  int ImageColumn() const;
  std::vector<std::vector<std::string>> cells_;
};

// Items are kept as the data module's list fillers fill them. Posted as the ticked indexes,
// comma-separated, in one field.
class CheckList : public Component {
 public:
  using Component::Component;
  std::vector<CheckListItem> Items;
  void Render(RenderContext& context, const Rect& box) const override;
  void CheckInput(const FormValues& values) const override;
  void ApplyInput(const FormValues& values) override;

 private:
  std::vector<bool> Ticks(const FormValues& values) const;
};

}  // namespace web
