/*
 * Renders each .md document in the goldens directory with the dark and light styles and compares a
 * readable form against name.dark.txt and name.light.txt. Setting the update variable rewrites
 * those files instead. Other tests check that no rendered line exceeds the wrap width, that the
 * plain style is the dark output without SGR sequences, and that a wide table fits several widths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/files.h"
#include "term/markdown/renderer.h"
#include "term/text_width.h"

namespace rirederud::term::markdown {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

// Shows SGR sequences as <parameters> and the reset as </>, and any other
// escape byte as \e, so that goldens can be read and diffed as plain text.
std::string readable(const std::string& ansi) {
  std::string out;
  for (std::size_t at = 0; at < ansi.size(); ++at) {
    if (ansi[at] != '\x1b') {
      out += ansi[at];
      continue;
    }
    auto end = ansi.find('m', at);
    // "\x1b[1;31m" becomes <1;31> and "\x1b[0m" becomes </>; any escape not starting such a
    // sequence is shown as \e.
    if (at + 1 < ansi.size() && ansi[at + 1] == '[' && end != std::string::npos) {
      auto parameters = ansi.substr(at + 2, end - at - 2);
      out += parameters == "0" ? "</>" : "<" + parameters + ">";
      at = end;
    } else {
      out += "\\e";
    }
  }
  return out;
}

// RIREDERUD_SOURCE_DIR must be defined by the build.
fs::path goldens_directory() { return fs::path(RIREDERUD_SOURCE_DIR) / "tests/term/markdown_goldens"; }

// Set RIREDERUD_UPDATE_GOLDENS=1 to rewrite the expected files after a
// deliberate change of the look; then read the diff before committing.
bool updating() {
  const char* value = std::getenv("RIREDERUD_UPDATE_GOLDENS");
  return value != nullptr && std::string(value) == "1";
}

TEST(MarkdownGoldens, BothStylesMatchTheirGoldens) {
  int documents = 0;
  // documents counts the .md files so an empty or missing set of inputs fails instead of passing
  // with no checks.
  for (const auto& entry : fs::directory_iterator(goldens_directory())) {
    if (entry.path().extension() != ".md") continue;
    ++documents;
    auto markdown = file_text(entry.path());
    for (const auto& [name, style] : {std::pair{"dark", &dark_style()}, std::pair{"light", &light_style()}}) {
      auto rendered = render_markdown(markdown, *style);
      ASSERT_TRUE(rendered.ok()) << entry.path() << ": " << rendered.error().message;
      ASSERT_FALSE(rendered->refusal) << entry.path() << ": " << *rendered->refusal;
      // table.md maps to table.dark.txt and table.light.txt.
      auto golden = fs::path(entry.path()).replace_extension(std::string(".") + name + ".txt");
      auto shown = readable(rendered->text) + "\n";
      // When updating, the golden is written and not compared, so this run always passes for it.
      if (updating()) {
        std::ofstream(golden, std::ios::binary) << shown;
        continue;
      }
      EXPECT_EQ(shown, file_text(golden)) << golden;
    }
  }
  EXPECT_GT(documents, 0);
}

TEST(MarkdownGoldens, NoLineIsWiderThanTheWrapWidth) {
  for (const auto& entry : fs::directory_iterator(goldens_directory())) {
    if (entry.path().extension() != ".md") continue;
    auto rendered = render_markdown(file_text(entry.path()), dark_style());
    ASSERT_TRUE(rendered.ok());
    std::istringstream lines(rendered->text);
    std::string line;
    while (std::getline(lines, line)) {
      // display_width counts terminal columns, not bytes, so multi-byte borders and escape
      // sequences do not inflate the measure.
      EXPECT_LE(display_width(line), kWrapWidth) << entry.path() << ": " << readable(line);
    }
  }
}

// The dark rendering with its SGR sequences taken out.
std::string without_sgr(const std::string& ansi) {
  std::string out;
  for (std::size_t at = 0; at < ansi.size(); ++at) {
    if (ansi.compare(at, 2, "\x1b[") == 0) {
      // at lands on the 'm', and the loop's increment steps past it: "a\x1b[1mb" gives "ab".
      at = ansi.find('m', at);
      continue;
    }
    out += ansi[at];
  }
  return out;
}

TEST(MarkdownGoldens, ThePlainStyleIsTheDarkLayoutWithoutColour) {
  for (const auto& entry : fs::directory_iterator(goldens_directory())) {
    if (entry.path().extension() != ".md") continue;
    auto markdown = file_text(entry.path());
    auto plain = render_markdown(markdown, plain_style());
    auto dark = render_markdown(markdown, dark_style());
    ASSERT_TRUE(plain.ok() && dark.ok()) << entry.path();
    EXPECT_EQ(plain->text.find('\x1b'), std::string::npos) << entry.path();
    EXPECT_EQ(plain->text, without_sgr(dark->text)) << entry.path();
  }
}

TEST(MarkdownGoldens, AWideTableFitsEveryWidth) {
  auto markdown = file_text(goldens_directory() / "wide-table.md");
  // Each width must keep every line within bounds while at least three lines still contain the
  // column separator.
  for (int width : {30, 33, 47, 60, 80, 200}) {
    auto rendered = render_markdown(markdown, light_style(), width);
    ASSERT_TRUE(rendered.ok());
    std::istringstream lines(rendered->text);
    std::string line;
    int table_lines = 0;
    while (std::getline(lines, line)) {
      EXPECT_LE(display_width(line), width) << width << ": " << readable(line);
      if (line.find("│") != std::string::npos) ++table_lines;
    }
    EXPECT_GE(table_lines, 3) << "the table keeps its columns at width " << width;
  }
}

}  // namespace
}  // namespace rirederud::term::markdown
