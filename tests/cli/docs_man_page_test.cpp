/*
 * Tests man-page generation from man markup. markup_to_roff converts markup to roff. man_page
 * requires the descriptions to match the leaf commands of the command table exactly. The page
 * built from the source tree's man directory must cover every leaf command and option, and man
 * must render it without warnings.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "cli/commands.h"
#include "cli/docs/command_paths.h"
#include "cli/docs/man_page.h"
#include "cli/docs/roff.h"
#include "support/temp_dir.h"

namespace rirederud::cli::docs {
namespace {

TEST(ManMarkup, BecomesRoffWithoutLettingTextBeReadAsRequests) {
  // A leading '.' or '\'' is escaped with \& so roff does not read the line as a request, and a
  // backslash becomes \e. Code spans turn bold with their dashes escaped, while an unclosed
  // backtick stays as written. "# " becomes .SH, "* " becomes .TP, and a blank line becomes .PP.
  // Lines starting with "$" become an indented no-fill block of bold lines.
  const std::pair<std::string, std::string> cases[] = {
      {"plain words\n", "plain words\n"},
      {".leading dot\n'leading quote\n", "\\&.leading dot\n\\&'leading quote\n"},
      {"a \\ backslash\n", "a \\e backslash\n"},
      {"use `-s --source` here\n", "use \\fB\\-s \\-\\-source\\fR here\n"},
      {"an `unclosed code span\n", "an `unclosed code span\n"},
      {"# FILES\n* ~/.key\nThe key.\n", ".SH FILES\n.TP\n~/.key\nThe key.\n"},
      {"one\n\ntwo\n", "one\n.PP\ntwo\n"},
      {"see:\n$ prog -a\n$ prog -b\nafter\n",
       "see:\n.PP\n.RS 4\n.nf\n\\fB$ prog \\-a\\fR\n\\fB$ prog \\-b\\fR\n.fi\n.RE\n.PP\nafter\n"},
  };
  for (const auto& [markup, roff] : cases) EXPECT_EQ(markup_to_roff(markup), roff) << markup;
}

// Gives "Does it." to every leaf command, meaning a non-empty path with no subcommands, keyed by
// its path joined with '-': user create becomes "user-create". The root and group nodes get no
// entry.
ManText complete_text(const CommandSpec& root) {
  ManText text{"About.\n", {}, "# EXIT STATUS\n* 0\nSuccess.\n"};
  for (const auto& node : command_nodes(root)) {
    if (!node.path.empty() && node.spec->subcommands.empty())
      text.commands[joined(node.path, "-")] = "Does it.\n";
  }
  return text;
}

// There are three ways to be out of step: a missing leaf, a key for an unknown command, and a key
// for a group. The first two produce the exact messages checked here.
TEST(ManPage, RefusesTextsThatAreOutOfStepWithTheCommandTable) {
  const auto& table = command_table();
  auto missing = complete_text(table);
  missing.commands.erase("user-create");
  auto page = man_page(table, missing, "rirederud", "1.0.0");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message, "no description of command user-create");

  auto stale = complete_text(table);
  stale.commands["user-rename"] = "Gone.\n";
  page = man_page(table, stale, "rirederud", "1.0.0");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message, "description of unknown command user-rename");

  auto group = complete_text(table);
  group.commands["user"] = "Not a command that runs.\n";
  EXPECT_FALSE(man_page(table, group, "rirederud", "1.0.0"));
}

TEST(ManPage, DocumentsEveryCommandAndOptionOfTheTable) {
  auto text = read_man_text(std::filesystem::path(RIREDERUD_SOURCE_DIR) / "man");
  ASSERT_TRUE(text) << text.error().message;
  auto page = man_page(command_table(), *text, "rirederud", "1.0.0");
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_TRUE(page->starts_with(".TH \"RIREDERUD\" \"1\" \"\" \"rirederud 1.0.0\" \"User Commands\"\n"));
  for (const auto& node : command_nodes(command_table())) {
    if (node.path.empty() || !node.spec->subcommands.empty()) continue;
    EXPECT_NE(page->find(".SS \"" + joined(node.path) + "\"\n"), std::string::npos) << joined(node.path);
    for (const auto& option : node.spec->options) {
      // Builds the expected option heading, for example "\fB\-s\fR, \fB\-\-source\fR". The short
      // form is always present, and the long form is added only when the option has one.
      std::string forms = std::string("\\fB\\-") + option.short_name + "\\fR";
      if (!option.long_name.empty()) forms += ", \\fB\\-\\-" + option.long_name + "\\fR";
      EXPECT_NE(page->find(".TP\n" + forms), std::string::npos) << forms;
    }
  }
  EXPECT_NE(page->find("\\fB\\-s\\fR, \\fB\\-\\-source\\fR \\fIdirectory\\fR"), std::string::npos);
  EXPECT_NE(page->find("\\fBrirederud deploy\\fR [\\fB\\-w\\fR] \\fB\\-z\\fR \\fIfile\\fR\n"),
            std::string::npos);
}

TEST(ManPage, RendersWithoutWarnings) {
  if (std::system("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
  auto text = read_man_text(std::filesystem::path(RIREDERUD_SOURCE_DIR) / "man");
  ASSERT_TRUE(text);
  auto page = man_page(command_table(), *text, "rirederud", "1.0.0");
  ASSERT_TRUE(page);
  rirederud::testing::TempDir dir;
  std::ofstream(dir.path() / "rirederud.1") << *page;
  std::string command =
      "MANWIDTH=80 man --warnings -l '" + (dir.path() / "rirederud.1").string() + "' 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string warnings;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) warnings += buffer;
  // Both must hold: man exits with status 0 and prints no warning text.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace rirederud::cli::docs
