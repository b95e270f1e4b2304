/*
 * Checks full help output by parsing command lines that end in --help with a given terminal width.
 * It also checks wrap_text directly through a parameterized list of texts and widths.
 */
#include "cli/help_text.h"

#include <gtest/gtest.h>

#include "cli/commands.h"
#include "cli/parser.h"

namespace rirederud::cli {
namespace {

// Appends --help and records a failure unless the parser reports help_requested, but returns the
// text either way.
std::string help_for(std::vector<std::string> words, int width = 80) {
  words.push_back("--help");
  auto outcome = parse_command_line({&command_table(), "rirederud", width, std::move(words)});
  EXPECT_EQ(outcome.kind, ParseKind::help_requested);
  return outcome.text;
}

TEST(HelpText, TopLevelListsEveryCommand) {
  // Commands are listed alphabetically, with names padded to the longest ("library" and "publish",
  // seven letters) plus two spaces.
  EXPECT_EQ(help_for({}),
            "Usage:\n"
            "  rirederud [OPTIONS] <command>\n"
            "\n"
            "Help Options:\n"
            "  -h, --help  Show this help message\n"
            "\n"
            "Available commands:\n"
            "  base64   Base64 encode/decode a string\n"
            "  builds   Bad builds related commands\n"
            "  create   Create a new function\n"
            "  deploy   Deploy related commands\n"
            "  exists   Check if a function exists\n"
            "  library  List library\n"
            "  publish  Publish related commands\n"
            "  secret   secret command\n"
            "  spec     Spec related commands\n"
            "  token    Setup a token in the .rirederud file\n"
            "  user     User related commands\n"
            "  zip      Zip a function\n");
}

TEST(HelpText, CommandOptionsShareOneDescriptionColumn) {
  // The help option and the command options share one description column. Each option form is
  // padded to the longest form without '=' plus two spaces, and an '=' takes one of those spaces:
  // "-o, --overwrite" (15) gives column 23 after the 6-space indent, and "-s, --source=" fits the
  // same column.
  EXPECT_EQ(help_for({"zip"}),
            "Usage:\n"
            "  rirederud [OPTIONS] zip [zip-OPTIONS]\n"
            "\n"
            "Help Options:\n"
            "  -h, --help           Show this help message\n"
            "\n"
            "[zip command options]\n"
            "      -s, --source=    Source of the function (default: .)\n"
            "      -o, --overwrite  Overwrite the zip file\n"
            "      -d, --deploy     Deploy the function\n"
            "      -w               Wait for a function to be ready\n");
}

TEST(HelpText, FewSubCommandsAreNamedInTheUsageLine) {
  // The user group names its subcommands in the usage line, in angle brackets separated by " | ".
  EXPECT_EQ(help_for({"user"}),
            "Usage:\n"
            "  rirederud [OPTIONS] user <create | delete | list>\n"
            "\n"
            "Help Options:\n"
            "  -h, --help  Show this help message\n"
            "\n"
            "Available commands:\n"
            "  create  Create a new user\n"
            "  delete  Delete a user\n"
            "  list    List users\n");
}

TEST(HelpText, SubCommandOptions) {
  // The same padding rule applies: "-e, --email" (11) plus '=' and one space ends at 13. "-h,
  // --help" is padded to line up with it.
  EXPECT_EQ(help_for({"user", "create"}),
            "Usage:\n"
            "  rirederud [OPTIONS] user create [create-OPTIONS]\n"
            "\n"
            "Help Options:\n"
            "  -h, --help       Show this help message\n"
            "\n"
            "[create command options]\n"
            "      -e, --email= Email of the user\n"
            "      -n, --name=  Name of the user\n");
  EXPECT_EQ(help_for({"builds", "clean"}),
            "Usage:\n"
            "  rirederud [OPTIONS] builds clean [clean-OPTIONS]\n"
            "\n"
            "Help Options:\n"
            "  -h, --help         Show this help message\n"
            "\n"
            "[clean command options]\n"
            "      -b, --buildId= Build ID\n");
  EXPECT_EQ(help_for({"secret"}),
            "Usage:\n"
            "  rirederud [OPTIONS] secret\n"
            "\n"
            "Help Options:\n"
            "  -h, --help  Show this help message\n");
}

TEST(HelpText, DescriptionsWrapToTheTerminal) {
  // At width 40 the description column is 18, so descriptions wrap at 40 - 18 = 22: "Raw output,
  // allowing" (20) fits, and "you" moves to the next line.
  EXPECT_EQ(help_for({"spec"}, 40),
            "Usage:\n"
            "  rirederud [OPTIONS] spec [spec-OPTIONS]\n"
            "\n"
            "Help Options:\n"
            "  -h, --help      Show this help message\n"
            "\n"
            "[spec command options]\n"
            "      -j, --json= JSON string to convert\n"
            "      -r, --raw   Raw output, allowing\n"
            "                  you to pipe or pbcopy\n"
            "                  for example.\n"
            "      -f, --flat  Flat output, allowing\n"
            "                  you to pipe or pbcopy\n"
            "                  for example.\n");
}

TEST(HelpText, NarrowTerminalsStillWrapAtTenColumns) {
  // At width 5 the text width is negative, yet the description still wraps as if at 10: "Wait for
  // a" has a blank at index 10, so it breaks at index 8, leaving "Wait for".
  std::string help = help_for({"deploy"}, 5);
  EXPECT_NE(help.find("      -w      Wait for\n"
                      "              a\n"
                      "              function\n"
                      "              to be\n"
                      "              ready\n"),
            std::string::npos)
      << help;
}

struct WrapCase {
  std::string text;
  int width;
  std::string wrapped;
};

class Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, BreaksAtBlanksAndCutsLongWords) {
  EXPECT_EQ(wrap_text(GetParam().text, GetParam().width, ".."), GetParam().wrapped);
}

// A line breaks at the last blank strictly before the width, and the continuation prefix is not
// counted. A word with no blank is cut after width - 1 characters plus '-': "abcdefghi-". Widths
// below ten act as ten, so width 0 gives "one two". Outer blanks are trimmed, inner blanks are
// kept, and empty text stays empty.
INSTANTIATE_TEST_SUITE_P(Texts, Wrap,
                         ::testing::Values(WrapCase{"fits", 40, "fits"},
                                           WrapCase{"exactly ten", 11, "exactly ten"},
                                           // The break is at the last blank before the width, never at it.
                                           WrapCase{"aaaa bbbbb ccc", 10, "aaaa\n..bbbbb ccc"},
                                           WrapCase{"abcdefghijklmnopqrstuvwxyz end", 10,
                                                    "abcdefghi-\n..jklmnopqr-\n..stuvwxyz\n..end"},
                                           WrapCase{"  padded   words  ", 80, "padded   words"},
                                           WrapCase{"one two three", 0, "one two\n..three"},
                                           WrapCase{"", 10, ""}));

}  // namespace
}  // namespace rirederud::cli
