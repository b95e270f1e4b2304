#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "term/markdown/definition_lists.h"

namespace rirederud::term::markdown {

// What is rendered at most. A small text can still ask for a huge rendering:
// the parser pads every short table row to its header's width, and a table
// of many columns squeezes each into one terminal column, so a few kilobytes
// could otherwise make millions of cells or lines.
inline constexpr std::size_t kMaxRenderedMarkdownBytes = 256 * 1024;
// Cells of all tables, counted as the parser makes them.
inline constexpr std::size_t kMaxRenderedTableCells = 10000;
// Bytes the laid-out tables would take, counted as the renderer lays them out.
inline constexpr std::size_t kMaxRenderedTableBytes = 4 * 1024 * 1024;

// The parsed document, or why the text is past what is rendered ("the text
// is larger than 256 KiB"); such a text is to be shown as plain text.
struct BoundedParse {
  OwnedNode document;
  std::optional<std::string> refusal;
};

// Parses CommonMark with the tables, strikethrough, automatic links and task
// lists extensions. The text goes to the parser one line at a time while the
// cells of its tables are counted as the parser adds their rows, so parsing
// stops soon after the cells pass the limit, whatever line endings or table
// syntax the text uses.
Result<BoundedParse> parse_within_limits(std::string_view markdown);

}  // namespace rirederud::term::markdown
