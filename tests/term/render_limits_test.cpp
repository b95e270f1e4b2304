#include "term/markdown/render_limits.h"

#include <gtest/gtest.h>

#include "term/markdown/renderer.h"

namespace rirederud::term::markdown {
namespace {

std::string table(int rows, int columns, const std::string& cell = "x", const std::string& delimiter = "-",
                  const std::string& line_end = "\n") {
  std::string text;
  for (int row = 0; row < rows + 2; ++row) {
    for (int column = 0; column < columns; ++column) text += "|" + (row == 1 ? delimiter : cell);
    text += "|" + line_end;
  }
  return text;
}

// A header of `columns` cells over rows of one cell, which the parser pads to
// the header's width.
std::string padded_rows(int columns, int rows, const std::string& delimiter = "-",
                        const std::string& line_end = "\n") {
  std::string text = table(0, columns, "a", delimiter, line_end);
  for (int row = 0; row < rows; ++row) text += "x" + line_end;
  return text;
}

std::string each_line_after(const std::string& prefix, const std::string& text) {
  std::string prefixed;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\n', at) + 1;
    prefixed += prefix + text.substr(at, end - at);
    at = end;
  }
  return prefixed;
}

std::optional<std::string> refusal(const std::string& markdown) {
  auto rendered = render_markdown(markdown, dark_style());
  EXPECT_TRUE(rendered.ok()) << rendered.error().message;
  return rendered ? rendered->refusal : std::nullopt;
}

TEST(RenderLimits, OnlyTextsThatRenderCheaplyAreRendered) {
  const std::string too_many_cells = "its tables have more than 10000 cells";
  struct Case {
    std::string name;
    std::string markdown;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"an ordinary README", "# Title\n\nSome *text*.\n\n" + table(20, 5, "cell"), std::nullopt},
      {"a 100 x 100 table", table(100, 100), too_many_cells},
      {"a 99 x 100 table", table(99, 100), std::nullopt},
      // 28 KB: the parser pads each one-cell row to the header's 2000 cells
      {"short rows under a wide header", padded_rows(2000, 2000), too_many_cells},
      // the same, in the forms that the parser takes for a table as well
      {"delimiter cells ending in a vertical tab", padded_rows(2000, 3000, "-\v"), too_many_cells},
      {"delimiter cells ending in a form feed", padded_rows(2000, 3000, "-\f"), too_many_cells},
      {"lines ended by a bare carriage return", padded_rows(2000, 3000, "-", "\r"), too_many_cells},
      {"lines ended by CR LF", padded_rows(2000, 3000, "-", "\r\n"), too_many_cells},
      {"a table in a block quote", each_line_after("> ", table(200, 100)), too_many_cells},
      {"a table in a list item", "- " + each_line_after("  ", table(200, 100)).substr(2), too_many_cells},
      {"many small tables",
       [] {
         std::string text;
         for (int i = 0; i < 400; ++i) text += table(8, 3) + "\n";
         return text;
       }(),
       too_many_cells},
      {"a delimiter row without a header is no table", "\n|---|---|\n" + table(0, 2), std::nullopt},
      // the column is as wide as the terminal, so the long cell wraps into
      // lines of ordinary width
      {"one long cell in many rows", table(2000, 1) + "|" + std::string(100000, 'w') + "|\n", std::nullopt},
      // 100 columns squeeze each into one terminal column: every character of
      // the long cell would make a line as wide as the table
      {"a long cell in a squeezed column", table(1, 100) + "|" + std::string(100000, 'w') + "|\n",
       "its tables would take more than 4 MiB"},
      {"a huge text", std::string(256 * 1024 + 1, 'a'), "the text is larger than 256 KiB"},
      {"the largest text", std::string(256 * 1024, 'a'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.markdown), c.refusal) << c.name;
}

TEST(RenderLimits, ParsingStopsSoonAfterTheCellLimit) {
  // 4000 columns make each padded row 4000 cells: the parse must end within a
  // row or two of the limit, not after the text's 60000 rows.
  auto parsed = parse_within_limits(padded_rows(4000, 60000, "-\v", "\r"));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->refusal, "its tables have more than 10000 cells");
  EXPECT_EQ(parsed->document, nullptr);
}

}  // namespace
}  // namespace rirederud::term::markdown
