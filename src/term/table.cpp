#include "term/table.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>

#include "term/text_width.h"

namespace rirederud::term {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kHeaderColor = "\x1b[93;100m";
constexpr std::string_view kOddRowColor = "\x1b[97;40m";
constexpr std::string_view kEvenRowColor = "\x1b[37;40m";

std::string cell_text(const TableCell& cell) {
  if (auto* text = std::get_if<std::string>(&cell)) return *text;
  if (auto* integer = std::get_if<std::int64_t>(&cell)) return std::to_string(*integer);
  if (auto* time = std::get_if<Timestamp>(&cell)) return full_date(*time);
  char buffer[32];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(cell));
  return std::string(buffer, written.ptr);
}

bool is_numeric(const TableCell& cell) {
  return std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell);
}

// A carriage return sends the cursor back to the line start: what follows
// overwrites the line from there, and a longer old tail stays visible.
std::string apply_carriage_returns(std::string_view line) {
  if (line.find('\r') == std::string_view::npos) return std::string(line);
  std::vector<std::string> glyphs;
  std::size_t cursor = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == '\r') {
      cursor = 0;
      ++at;
      continue;
    }
    auto length = next_code_point(line, at).length;
    std::string glyph(line.substr(at, length));
    if (cursor < glyphs.size()) {
      glyphs[cursor] = std::move(glyph);
    } else {
      glyphs.push_back(std::move(glyph));
    }
    ++cursor;
    at += length;
  }
  std::string out;
  for (auto& glyph : glyphs) out += glyph;
  return out;
}

std::vector<std::string> cell_lines(std::string text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t') {
      cleaned += "    ";
    } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    } else {
      cleaned += text[i];
    }
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    auto end = cleaned.find('\n', start);
    lines.push_back(apply_carriage_returns(std::string_view(cleaned).substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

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

struct Column {
  std::size_t width = 0;
  bool right_aligned = true;
};

using Lines = std::vector<std::string>;

void append_row(std::string& out, const std::vector<Lines>& cells, const std::vector<Column>& columns,
                std::string_view colour) {
  std::size_t height = 1;
  for (const auto& lines : cells) height = std::max(height, lines.size());
  for (std::size_t line = 0; line < height; ++line) {
    for (std::size_t column = 0; column < columns.size(); ++column) {
      std::string text;
      if (column < cells.size() && line < cells[column].size()) text = cells[column][line];
      bool right = columns[column].right_aligned;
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
      out += colour_cell(padded, colour);
    }
    out += '\n';
  }
}

}  // namespace

std::string format_table(const std::vector<std::string>& header, const std::vector<TableRow>& rows) {
  std::size_t column_count = header.size();
  for (const auto& row : rows) column_count = std::max(column_count, row.size());
  if (column_count == 0 && rows.empty()) return {};

  std::vector<Column> columns(column_count);
  std::vector<Lines> header_cells;
  for (const auto& cell : header) header_cells.push_back(cell_lines(upper_case_outside_escapes(cell)));
  std::vector<std::vector<Lines>> row_cells;
  row_cells.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<Lines> cells;
    cells.reserve(row.size());
    for (std::size_t column = 0; column < column_count; ++column) {
      if (column >= row.size() || !is_numeric(row[column])) columns[column].right_aligned = false;
      cells.push_back(column < row.size() ? cell_lines(cell_text(row[column])) : Lines{std::string{}});
    }
    row_cells.push_back(std::move(cells));
  }
  auto widen = [&](const std::vector<Lines>& cells) {
    for (std::size_t column = 0; column < cells.size(); ++column) {
      for (const auto& line : cells[column]) {
        columns[column].width =
            std::max(columns[column].width, static_cast<std::size_t>(display_width(line)));
      }
    }
  };
  widen(header_cells);
  for (const auto& cells : row_cells) widen(cells);

  std::string out;
  if (!header.empty()) append_row(out, header_cells, columns, kHeaderColor);
  for (std::size_t row = 0; row < row_cells.size(); ++row) {
    append_row(out, row_cells[row], columns, row % 2 == 0 ? kOddRowColor : kEvenRowColor);
  }
  return out;
}

void render_table(std::ostream& out, const std::vector<std::string>& header,
                  const std::vector<TableRow>& rows) {
  out << format_table(header, rows);
}

}  // namespace rirederud::term
