#include "term/markdown/render_limits.h"

#include <algorithm>
#include <vector>

namespace rirederud::term::markdown {
namespace {

// The text of a line without the indentation and block-quote markers that a
// table may sit behind.
std::string_view table_text(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '>'))
    line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
    line.remove_suffix(1);
  if (line.starts_with('|')) line.remove_prefix(1);
  if (line.ends_with('|')) line.remove_suffix(1);
  return line;
}

std::vector<std::size_t> cell_lengths(std::string_view line) {
  std::vector<std::size_t> lengths;
  std::string_view text = table_text(line);
  for (;;) {
    auto bar = text.find('|');
    lengths.push_back(text.substr(0, bar).size());
    if (bar == std::string_view::npos) return lengths;
    text.remove_prefix(bar + 1);
  }
}

// The number of columns a delimiter row ("| --- | :-: |") gives, or 0 when
// the line is no delimiter row.
std::size_t delimiter_columns(std::string_view line) {
  if (line.find('|') == std::string_view::npos) return 0;
  std::string_view text = table_text(line);
  std::size_t columns = 0;
  bool dash_seen = false;
  for (char c : text) {
    if (c == '-') {
      dash_seen = true;
    } else if (c == '|') {
      if (!dash_seen) return 0;
      ++columns;
      dash_seen = false;
    } else if (c != ':' && c != ' ' && c != '\t') {
      return 0;
    }
  }
  return dash_seen ? columns + 1 : 0;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r>") == std::string_view::npos; }

}  // namespace

// Tables are measured from the text itself rather than from the parsed
// document: the parser pads every short row to the header's width, so a few
// kilobytes can already make millions of cells.
std::optional<std::string> render_limit_exceeded(std::string_view markdown) {
  if (markdown.size() > kMaxRenderedMarkdownBytes) return "the text is larger than 256 KiB";
  const auto lines = lines_of(markdown);
  std::size_t cells = 0;
  std::size_t bytes = 0;
  for (std::size_t at = 1; at < lines.size(); ++at) {
    const std::size_t columns = delimiter_columns(lines[at]);
    if (columns == 0 || is_blank(lines[at - 1])) continue;
    std::vector<std::size_t> widest(columns, 0);
    std::size_t rows = 0;
    std::size_t row = at - 1;
    for (; row < lines.size() && !is_blank(lines[row]); row = row == at - 1 ? at + 1 : row + 1) {
      auto lengths = cell_lengths(lines[row]);
      for (std::size_t column = 0; column < columns && column < lengths.size(); ++column) {
        widest[column] = std::max(widest[column], lengths[column]);
      }
      ++rows;
    }
    std::size_t row_bytes = 0;
    for (std::size_t width : widest) row_bytes += width + 3;
    cells += rows * columns;
    bytes += rows * row_bytes;
    if (cells > kMaxRenderedTableCells) return "its tables have more than 10000 cells";
    if (bytes > kMaxRenderedTableBytes) return "its tables would take more than 4 MiB";
    at = row;
  }
  return std::nullopt;
}

}  // namespace rirederud::term::markdown
