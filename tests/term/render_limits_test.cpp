#include "term/markdown/render_limits.h"

#include <gtest/gtest.h>

namespace rirederud::term::markdown {
namespace {

std::string table(int rows, int columns, const std::string& cell = "x") {
  std::string text;
  for (int row = 0; row < rows + 2; ++row) {
    for (int column = 0; column < columns; ++column) text += "|" + (row == 1 ? std::string("-") : cell);
    text += "|\n";
  }
  return text;
}

TEST(RenderLimits, OnlyTextsThatRenderCheaplyPass) {
  struct Case {
    std::string name;
    std::string markdown;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"an ordinary README", "# Title\n\nSome *text*.\n\n" + table(20, 5, "cell"), std::nullopt},
      {"a 100 x 100 table", table(100, 100), "its tables have more than 10000 cells"},
      {"a 99 x 100 table", table(99, 100), std::nullopt},
      // 28 KB: the parser pads each one-cell row to the header's 2000 cells
      {"short rows under a wide header",
       table(0, 2000) +
           [] {
             std::string rows;
             for (int row = 0; row < 2000; ++row) rows += "|x|\n";
             return rows;
           }(),
       "its tables have more than 10000 cells"},
      {"a table in a block quote", "> " + table(200, 100), "its tables have more than 10000 cells"},
      {"a delimiter row without a header is no table", "\n|---|---|\n" + table(0, 2), std::nullopt},
      {"one long cell in many rows", table(2000, 1) + "|" + std::string(100000, 'w') + "|\n",
       "its tables would take more than 4 MiB"},
      {"a huge text", std::string(256 * 1024 + 1, 'a'), "the text is larger than 256 KiB"},
      {"the largest text", std::string(256 * 1024, 'a'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(render_limit_exceeded(c.markdown), c.refusal) << c.name;
}

}  // namespace
}  // namespace rirederud::term::markdown
