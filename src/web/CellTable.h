#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Rows of text cells kept compactly, for results of hundreds of thousands of rows: one text buffer
// holds each row's cells one after another, each behind its length, and a row is found through
// where it starts. A cell set again is written with its row afresh at the buffer's end, which
// suits lists that are filled once.
class CellTable {
 public:
  explicit CellTable(size_t columns = 0) : columns_(columns) {}

  size_t Columns() const { return columns_; }
  size_t Rows() const { return starts_.size(); }
  // A row of the table's width: missing cells are empty, cells beyond the width are dropped.
  void AddRow(const std::vector<std::string>& cells);
  void AddEmptyRows(size_t count);
  void Truncate(size_t rows);
  void Clear();
  std::string_view Cell(size_t column, size_t row) const;  // throws std::out_of_range
  void SetCell(size_t column, size_t row, std::string_view text);
  // Gives back what growing left unused.
  void ShrinkToFit();
  // The memory that the table holds.
  size_t Bytes() const;

 private:
  void AppendCell(std::string_view text);
  void AddRowOf(const std::vector<std::string_view>& cells);
  std::vector<std::string_view> RowCells(size_t row) const;

  size_t columns_;
  std::string text_;
  std::vector<size_t> starts_;
};

}  // namespace web
