#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rirederud::term::markdown {

// What is rendered at most. A small text can still ask for a huge rendering
// (a table pads every row to its widest cell), so tables are measured too.
inline constexpr std::size_t kMaxRenderedMarkdownBytes = 256 * 1024;
inline constexpr std::size_t kMaxRenderedTableCells = 10000;
// Rows times the sum of the widest cell text of each column, for all tables:
// about the bytes the tables would print.
inline constexpr std::size_t kMaxRenderedTableBytes = 4 * 1024 * 1024;

// Why the text is past what is rendered ("the text is larger than 256 KiB"),
// or nothing when it can be rendered in well under a second and a little
// memory. Past the limits it is to be shown as plain text.
std::optional<std::string> render_limit_exceeded(std::string_view markdown);

}  // namespace rirederud::term::markdown
