/*
 * Keeps table rows as one growing byte string of cells, each behind its length, plus one start
 * offset per row. AddRow and AddEmptyRows append rows, Cell and RowCells decode from a row's
 * offset, and SetCell rewrites a whole row at the buffer's end. Truncate and SetCell leave the old
 * bytes in place; only Clear gives them back.
 */
#include "web/CellTable.h"

#include <stdexcept>

namespace web {
namespace {

constexpr unsigned kLengthBits = 7;
constexpr unsigned char kMoreLength = 0x80;

// A length in seven-bit groups, lowest first, each but the last with its top bit set: one byte
// for the short texts that most cells hold.
void AppendLength(std::string& out, size_t length) {
  // Example: 300 is written as 0xAC (0x80 plus its low seven bits, 44) and then 2. ReadLength
  // rebuilds it as 44 + (2 << 7) = 300.
  while (length >= kMoreLength) {
    out += static_cast<char>(kMoreLength | (length & (kMoreLength - 1)));
    length >>= kLengthBits;
  }
  out += static_cast<char>(length);
}

// Moves `at` past the length bytes, so the caller's position then points at the cell's text.
size_t ReadLength(const std::string& text, size_t& at) {
  size_t length = 0;
  for (unsigned shift = 0;; shift += kLengthBits) {
    const auto byte = static_cast<unsigned char>(text[at++]);
    length |= static_cast<size_t>(byte & (kMoreLength - 1)) << shift;
    if (!(byte & kMoreLength)) return length;
  }
}

void AppendEncoded(std::string& out, const std::vector<std::string_view>& cells) {
  for (const std::string_view cell : cells) {
    AppendLength(out, cell.size());
    out += cell;
  }
}

}  // namespace

void CellTable::AddRowOf(const std::vector<std::string_view>& cells) {
  starts_.push_back(text_.size());
  AppendEncoded(text_, cells);
}

void CellTable::AddRow(const std::vector<std::string>& cells) {
  // Cells past the given ones stay empty views, so every row has the table's width.
  std::vector<std::string_view> row(columns_);
  for (size_t c = 0; c < columns_ && c < cells.size(); ++c) row[c] = cells[c];
  AddRowOf(row);
}

void CellTable::AddEmptyRows(size_t count) {
  if (count == 0) return;
  // Empty rows share one run of zero lengths.
  const size_t start = text_.size();
  // Each zero byte is the one-byte length 0 of one empty cell, and all `count` rows point at this
  // same run.
  text_.append(columns_, '\0');
  starts_.insert(starts_.end(), count, start);
}

void CellTable::Truncate(size_t rows) {
  if (rows >= starts_.size()) return;
  // Only the offsets are dropped; the dropped rows' bytes stay in text_.
  starts_.resize(rows);
}

void CellTable::Clear() {
  // Assigning fresh objects, rather than calling clear(), also releases their capacity.
  text_ = std::string();
  starts_ = std::vector<size_t>();
}

std::vector<std::string_view> CellTable::RowCells(size_t row) const {
  std::vector<std::string_view> cells(columns_);
  size_t at = starts_.at(row);
  for (std::string_view& cell : cells) {
    const size_t length = ReadLength(text_, at);
    // These views point into text_ and stay valid only until text_ grows.
    cell = std::string_view(text_).substr(at, length);
    at += length;
  }
  return cells;
}

std::string_view CellTable::Cell(size_t column, size_t row) const {
  if (column >= columns_) {
    throw std::out_of_range("The table has no column " + std::to_string(column) + ".");
  }
  // starts_.at throws std::out_of_range for a row past the end; the earlier cells are skipped by
  // their lengths.
  size_t at = starts_.at(row);
  for (size_t c = 0; c < column; ++c) {
    const size_t skipped = ReadLength(text_, at);
    at += skipped;
  }
  const size_t length = ReadLength(text_, at);
  return std::string_view(text_).substr(at, length);
}

void CellTable::SetCell(size_t column, size_t row, std::string_view text) {
  std::vector<std::string_view> cells = RowCells(row);
  cells.at(column) = text;
  // The row is encoded apart first because its cells still view text_, and appending to text_
  // directly could reallocate it under them.
  std::string encoded;
  AppendEncoded(encoded, cells);
  starts_[row] = text_.size();
  text_ += encoded;
}

void CellTable::ShrinkToFit() {
  text_.shrink_to_fit();
  starts_.shrink_to_fit();
}

size_t CellTable::Bytes() const {
  return text_.capacity() + starts_.capacity() * sizeof(size_t);
}

}  // namespace web
