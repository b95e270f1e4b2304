/*
 * Lays out rows of mixed cells as aligned text columns for a terminal, coloured with escape
 * sequences or plain. The constructor and add_row turn each cell into display lines, widen each
 * column to its widest line, and track whether every row so far has held a number in each column.
 * print rebuilds each row from the shared text_ block and hands it to append_row, which pads,
 * aligns and colours the row line by line. Widths come from display_width, so escapes take no room
 * and wide characters take two columns. format_table builds, fills and prints a table in one call.
 */
#include "term/table.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <sstream>
#include <string_view>

#include "term/text_width.h"

namespace rirederud::term {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kHeaderColor = "\x1b[93;100m";
constexpr std::string_view kOddRowColor = "\x1b[97;40m";
constexpr std::string_view kEvenRowColor = "\x1b[37;40m";
// Empty, so append_row leaves cells uncoloured when it is given this.
constexpr std::string_view kPlain;

std::string cell_text(const TableCell& cell) {
  if (auto* text = std::get_if<std::string>(&cell)) return *text;
  if (auto* integer = std::get_if<std::int64_t>(&cell)) return std::to_string(*integer);
  if (auto* time = std::get_if<Timestamp>(&cell)) return full_date(*time);
  // Doubles go through std::to_chars with no format, which writes the shortest text that reads
  // back to the same value, e.g. 0.5 as "0.5".
  char buffer[32];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(cell));
  return std::string(buffer, written.ptr);
}

bool is_numeric(const TableCell& cell) {
  return std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell);
}

// A carriage return that ends no line is shown as `\x0d`: sent as it is, it
// would put the cursor back to the line start and hide what came before.
std::vector<std::string> cell_lines(std::string text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  // Tabs become four spaces. In a CR LF pair the CR is skipped and the LF is kept on the next
  // pass, so "a\tb\r\nc" gives "a    b\nc".
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t') {
      cleaned += "    ";
    } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    } else if (text[i] == '\r') {
      cleaned += "\\x0d";
    } else {
      cleaned += text[i];
    }
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splitting keeps empty pieces, so "" gives one empty line and "a\n" gives "a" and then an empty
  // line; every cell therefore has at least one line.
  while (true) {
    auto end = cleaned.find('\n', start);
    lines.push_back(cleaned.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The result is built in a fresh string so that text inserted from `to` is never searched again;
// both callers pass a non-empty `from`.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    auto found = text.find(from, start);
    if (found == std::string::npos) break;
    out.append(text, start, found - start);
    out += to;
    start = found + from.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// Colours one padded cell so that colour also resumes after any reset the cell
// carries itself, without leaving empty colour spans behind.
std::string colour_cell(const std::string& padded, std::string_view start) {
  // Example with start S and reset R: padded " A" R " " becomes S " A" R S " " R. Every inner
  // reset is followed by S again, and a final R is added. Any S directly followed by R, which
  // would colour nothing, is then removed.
  std::string text = padded.starts_with("\x1b[") ? padded : std::string(start) + padded;
  replace_all(text, kReset, std::string(kReset) + std::string(start));
  if (!text.ends_with(kReset)) text += kReset;
  replace_all(text, std::string(start) + std::string(kReset), "");
  return text;
}

std::string trim_spaces(const std::string& text, bool leading) {
  if (leading) {
    auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string{} : text.substr(first);
  }
  auto last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string{} : text.substr(0, last + 1);
}

// Per-column layout that print passes to append_row: the width to pad to, and which side the
// padding goes on.
struct Alignment {
  std::size_t width = 0;
  bool right_aligned = true;
};

using Lines = std::vector<std::string>;

void append_row(std::string& out, const std::vector<Lines>& cells, const std::vector<Alignment>& columns,
                std::string_view colour) {
  // A row is as tall as its tallest cell and at least one line. Cells with fewer lines, and
  // columns the row has no cell for, print blank.
  std::size_t height = 1;
  for (const auto& lines : cells) height = std::max(height, lines.size());
  for (std::size_t line = 0; line < height; ++line) {
    for (std::size_t column = 0; column < columns.size(); ++column) {
      std::string text;
      if (column < cells.size() && line < cells[column].size()) text = cells[column][line];
      bool right = columns[column].right_aligned;
      // Spaces are trimmed first on the side that gets the padding, so stray spaces do not push a
      // value out of line. Example: at width 5, right-aligned "42" gives a margin space, three pad
      // spaces, "42" and a margin space, seven characters in all.
      text = trim_spaces(text, right);
      auto width = static_cast<std::size_t>(display_width(text));
      std::size_t missing = columns[column].width > width ? columns[column].width - width : 0;
      std::string padded;
      padded.reserve(text.size() + missing + 2);
      padded += ' ';
      if (right) padded.append(missing, ' ');
      padded += text;
      if (!right) padded.append(missing, ' ');
      padded += ' ';
      // The colour covers the margins too, so the band runs unbroken across the row.
      out += colour.empty() ? padded : colour_cell(padded, colour);
    }
    out += '\n';
  }
}

}  // namespace

// Header text is upper-cased before its width is measured, so the width matches what is printed.
Table::Table(const std::vector<std::string>& header) : columns_(header.size()) {
  for (std::size_t column = 0; column < header.size(); ++column) {
    header_cells_.push_back(cell_lines(upper_case_outside_escapes(header[column])));
    widen(column, header_cells_.back());
  }
}

void Table::widen(std::size_t column, const Lines& lines) {
  for (const auto& line : lines) {
    columns_[column].width = std::max(columns_[column].width, static_cast<std::size_t>(display_width(line)));
  }
}

void Table::add_row(const TableRow& row) {
  // A row longer than the header adds columns; these have no header cell and start at width zero.
  if (row.size() > columns_.size()) columns_.resize(row.size());
  // shortest_row_ starts at SIZE_MAX, so the first row always sets it.
  shortest_row_ = std::min(shortest_row_, row.size());
  for (std::size_t column = 0; column < row.size(); ++column) {
    // One cell that is not a number makes its column non-numeric for good.
    if (!is_numeric(row[column])) columns_[column].numeric = false;
    Lines lines = cell_lines(cell_text(row[column]));
    widen(column, lines);
    // Example: row {"ab", 7} on an empty table leaves text_ as "ab\n7\n", cell_ends_ as {3, 5} and
    // row_ends_ as {2}.
    for (const auto& line : lines) {
      text_ += line;
      text_ += '\n';
    }
    cell_ends_.push_back(text_.size());
  }
  row_ends_.push_back(cell_ends_.size());
}

Table::Lines Table::cell_lines_at(std::size_t cell) const {
  // A cell's lines start where the previous cell's end. add_row ends every line with a line feed,
  // so find always stops inside the cell.
  const std::size_t start = cell == 0 ? 0 : cell_ends_[cell - 1];
  Lines lines;
  std::size_t at = start;
  while (at < cell_ends_[cell]) {
    const std::size_t end = text_.find('\n', at);
    lines.emplace_back(text_, at, end - at);
    at = end + 1;
  }
  return lines;
}

void Table::print(std::ostream& out, bool colored) const {
  // With no header and no rows nothing is printed; with a header and no rows the header line is
  // still printed.
  if (columns_.empty() && row_ends_.empty()) return;
  // A column is right-aligned only when every row has a number there.
  std::vector<Alignment> alignment(columns_.size());
  for (std::size_t column = 0; column < columns_.size(); ++column) {
    alignment[column].width = columns_[column].width;
    // With rows of sizes 3 and 2, column 2 is left-aligned even if its cells are numbers. With no
    // rows at all, every header is right-aligned.
    alignment[column].right_aligned =
        row_ends_.empty() || (columns_[column].numeric && column < shortest_row_);
  }
  std::string line;
  if (!header_cells_.empty()) {
    append_row(line, header_cells_, alignment, colored ? kHeaderColor : kPlain);
    out << line;
  }
  // `cell` runs on across rows because row_ends_ holds running totals of cells.
  std::size_t cell = 0;
  for (std::size_t row = 0; row < row_ends_.size(); ++row) {
    std::vector<Lines> cells;
    for (; cell < row_ends_[row]; ++cell) cells.push_back(cell_lines_at(cell));
    while (cells.size() < columns_.size()) cells.push_back(Lines{std::string{}});
    line.clear();
    // Row 0 takes kOddRowColor, as rows are counted from one.
    append_row(line, cells, alignment, !colored ? kPlain : row % 2 == 0 ? kOddRowColor : kEvenRowColor);
    out << line;
  }
}

std::string format_table(const std::vector<std::string>& header, const std::vector<TableRow>& rows,
                         bool colored) {
  Table table(header);
  for (const auto& row : rows) table.add_row(row);
  std::ostringstream out;
  table.print(out, colored);
  return out.str();
}

}  // namespace rirederud::term
