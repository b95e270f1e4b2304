#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "term/dates.h"

namespace rirederud::term {

// One table cell: a text, a number (which makes its column right-aligned when
// the whole column is numeric) or a time, written in the full date form.
using TableCell = std::variant<std::string, std::int64_t, double, Timestamp>;
using TableRow = std::vector<TableCell>;

// The one table layout: no frame, upper-cased header on bright yellow over
// grey, data rows alternating bright white and white on black, columns as wide
// as their widest line in terminal columns. Coloured whether or not the output
// is a terminal; plain only when the user asks for no colour at all.
//
// Rows are added one at a time. Each cell is kept only as the lines it shows,
// back to back in one block of text, and printing goes row by row, so that a
// listing of many rows costs about the size of its text.
class Table {
 public:
  explicit Table(const std::vector<std::string>& header);

  void add_row(const TableRow& row);
  void print(std::ostream& out, bool colored) const;

 private:
  struct Column {
    std::size_t width = 0;
    bool numeric = true;
  };
  using Lines = std::vector<std::string>;

  void widen(std::size_t column, const Lines& lines);
  Lines cell_lines_at(std::size_t cell) const;

  std::vector<Lines> header_cells_;
  std::vector<Column> columns_;
  // Every cell's lines, each line ended by a line feed.
  std::string text_;
  // Where each cell's lines end in text_, and where each row's cells end.
  std::vector<std::size_t> cell_ends_;
  std::vector<std::size_t> row_ends_;
  std::size_t shortest_row_ = SIZE_MAX;
};

// The whole table as text.
std::string format_table(const std::vector<std::string>& header, const std::vector<TableRow>& rows,
                         bool colored = true);

}  // namespace rirederud::term
