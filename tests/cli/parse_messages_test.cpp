/*
 * Checks what the command-line parser returns for given word lists against the program's real
 * command table. A refusal must carry exactly one expected message. An accepted line must pick the
 * right chain of commands and fill each option's value. A help request must yield the usage of the
 * command that is active when the help flag is met. Every case goes through the local parse
 * helper. Refusal and Parsed are value-parameterised, so each case list is its own instantiated
 * suite that shares one test body.
 */
#include <gtest/gtest.h>

#include "cli/commands.h"
#include "cli/parser.h"

namespace rirederud::cli {
namespace {

// Wraps parse_command_line with the shared command table and the program name "rirederud"; the
// width defaults to 80, the value every test here uses.
ParseOutcome parse(std::vector<std::string> words, int width = 80) {
  return parse_command_line({&command_table(), "rirederud", width, std::move(words)});
}

// One refusal: the words as typed and the full text the outcome must carry; the comparison is
// exact, not by prefix.
struct RefusalCase {
  std::vector<std::string> words;
  std::string message;
};

// The top-level commands in alphabetical order, joined by commas and a final "or", as the parser
// lists them; reused by every case that expects the whole list.
const std::string kAllCommands =
    "base64, builds, create, deploy, exists, library, publish, secret, spec, token, user or zip";

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Each refusal must have kind refused, and the message is compared whole, so any change in
// wording, quoting or list order fails the case.
TEST_P(Refusal, GivesItsOneMessage) {
  auto outcome = parse(GetParam().words);
  EXPECT_EQ(outcome.kind, ParseKind::refused);
  EXPECT_EQ(outcome.text, GetParam().message);
}

// Command-word cases: no word at all, and a group with no sub-command, both get the list of
// choices. Misspellings one edit away (tokn, crate) get a suggestion. Words too far from every
// command get the list after the unknown word instead.
INSTANTIATE_TEST_SUITE_P(
    CommandWords, Refusal,
    ::testing::Values(
        RefusalCase{{}, "Please specify one command of: " + kAllCommands},
        RefusalCase{{"user"}, "Please specify one command of: create, delete or list"},
        RefusalCase{{"builds"}, "Please specify one command of: clean or list"},
        RefusalCase{{"tokn"}, "Unknown command `tokn', did you mean `token'?"},
        RefusalCase{{"user", "crate"}, "Unknown command `crate', did you mean `create'?"},
        RefusalCase{{"user", "xyz"},
                    "Unknown command `xyz'. Please specify one command of: create, delete or list"},
        // Case matters: no command is near enough to suggest.
        RefusalCase{{"USER"}, "Unknown command `USER'. Please specify one command of: " + kAllCommands},
        // After "--" even a real command word is only a stray word.
        RefusalCase{{"--", "secret"}, "Unknown command `secret', did you mean `secret'?"},
        RefusalCase{{"user", "--", "list"}, "Unknown command `list', did you mean `list'?"},
        // The first stray word is the one reported; later ones are not commands either.
        RefusalCase{{"bulids", "list"}, "Unknown command `bulids', did you mean `builds'?"},
        RefusalCase{{"-"}, "Unknown command `-'. Please specify one command of: " + kAllCommands},
        // Distance counts characters, not bytes.
        RefusalCase{{"t\xc3\xb6kn"}, "Unknown command `t\xc3\xb6kn', did you mean `token'?"}));

// Missing required options are listed in the order shown, a short-only flag as `-z' and one with a
// long name as `-d, --destination'. One missing flag gives the singular wording ("was"); two or
// more give the plural, joined with "and".
INSTANTIATE_TEST_SUITE_P(
    RequiredFlags, Refusal,
    ::testing::Values(
        RefusalCase{
            {"create"},
            "the required flags `-d, --destination', `-l, --language' and `-n, --name' were not specified"},
        RefusalCase{{"create", "-n", "f"},
                    "the required flags `-d, --destination' and `-l, --language' were not specified"},
        RefusalCase{{"user", "create", "-e", "x"}, "the required flag `-n, --name' was not specified"},
        RefusalCase{{"user", "create"},
                    "the required flags `-e, --email' and `-n, --name' were not specified"},
        RefusalCase{{"deploy"}, "the required flag `-z' was not specified"},
        RefusalCase{{"deploy", "-w"}, "the required flag `-z' was not specified"},
        RefusalCase{{"publish", "-i", "x"}, "the required flag `-s' was not specified"},
        RefusalCase{{"publish"}, "the required flags `-i' and `-s' were not specified"},
        RefusalCase{{"builds", "clean"}, "the required flag `-b, --buildId' was not specified"},
        // Required options are checked before a missing sub-command is.
        RefusalCase{{"spec", "-r"}, "the required flag `-j, --json' was not specified"}));

// Unknown flags are named without dashes; `-ox' is read as a group, so the unknown letter x is
// reported, and `--=x' yields an empty name. A value option takes its value from the same word or
// the next one. A next word such as `-x', `-5', `--other' or `--' is refused and named, while `-'
// and `---x' are taken as values (see the Parsed cases). Bool flags refuse any `=' part, even an
// empty one. A value starting with a quote must unquote as one whole string.
INSTANTIATE_TEST_SUITE_P(
    OptionWords, Refusal,
    ::testing::Values(
        RefusalCase{{"deploy", "--zipfile", "x.zip"}, "unknown flag `zipfile'"},
        RefusalCase{{"zip", "--wait"}, "unknown flag `wait'"}, RefusalCase{{"-x"}, "unknown flag `x'"},
        RefusalCase{{"zip", "-ox"}, "unknown flag `x'"},
        RefusalCase{{"-\xc3\xa9"}, "unknown flag `\xc3\xa9'"}, RefusalCase{{"--=x"}, "unknown flag `'"},
        // A sub-command's options exist only after its word.
        RefusalCase{{"user", "-e", "x", "create"}, "unknown flag `e'"},
        // An option error ends parsing before the stray word is judged.
        RefusalCase{{"tokn", "-x"}, "unknown flag `x'"},
        RefusalCase{{"exists", "-n"}, "expected argument for flag `-n, --name'"},
        RefusalCase{{"exists", "--name"}, "expected argument for flag `-n, --name'"},
        RefusalCase{{"deploy", "-z"}, "expected argument for flag `-z'"},
        RefusalCase{{"exists", "-n", "-x"}, "expected argument for flag `-n, --name', but got option `-x'"},
        RefusalCase{{"exists", "--name", "--other"},
                    "expected argument for flag `-n, --name', but got option `--other'"},
        RefusalCase{{"spec", "-j", "-5"}, "expected argument for flag `-j, --json', but got option `-5'"},
        RefusalCase{{"exists", "-n", "--"},
                    "expected argument for flag `-n, --name', but got double dash `--'"},
        // Inside a group a value option cannot reach the next word.
        RefusalCase{{"zip", "-osd", "dist"}, "expected argument for flag `-s, --source'"},
        RefusalCase{{"spec", "--raw=yes"}, "bool flag `-r, --raw' cannot have an argument"},
        RefusalCase{{"spec", "-r=yes"}, "bool flag `-r, --raw' cannot have an argument"},
        RefusalCase{{"spec", "-r="}, "bool flag `-r, --raw' cannot have an argument"},
        RefusalCase{{"zip", "--help=1"}, "bool flag `-h, --help' cannot have an argument"},
        RefusalCase{{"spec", "-j", "\"abc"},
                    "invalid argument for flag `-j, --json' (expected string): invalid syntax"},
        RefusalCase{{"spec", "--json=\"a\"b\""},
                    "invalid argument for flag `-j, --json' (expected string): invalid syntax"},
        RefusalCase{{"spec", "-j", "\"\\q\""},
                    "invalid argument for flag `-j, --json' (expected string): invalid syntax"}));

// One accepted line: the command words below the top level, and one description per option of the
// chosen command, in that command's option order.
struct ParsedCase {
  std::vector<std::string> words;
  std::vector<std::string> chain;  // command words below the top level
  // Per option of the chosen command: "" when not given, "+" for a given flag,
  // "=value" for a value.
  std::vector<std::string> values;
};

// Turns a parsed value into the compact form used by ParsedCase. A flag is "+" or empty. A value
// option is "=text" when given or when it has a default, so `zip' alone shows its default source
// as "=.".
std::string describe(const OptionSpec& option, const OptionValue& value) {
  if (option.kind == OptionKind::flag) return value.given ? "+" : "";
  return value.given || option.default_value ? "=" + value.text : "";
}

class Parsed : public ::testing::TestWithParam<ParsedCase> {};

// The parse must succeed, and its text is printed if not. chain[0] is the top level, so the loop
// from index 1 collects only the command words typed. Values are matched by index to the chosen
// command's options.
TEST_P(Parsed, FillsTheChosenCommand) {
  auto outcome = parse(GetParam().words);
  ASSERT_EQ(outcome.kind, ParseKind::parsed) << outcome.text;
  std::vector<std::string> chain;
  for (std::size_t index = 1; index < outcome.chain.size(); ++index)
    chain.push_back(outcome.chain[index].command->word);
  EXPECT_EQ(chain, GetParam().chain);
  const auto& chosen = outcome.chain.back();
  std::vector<std::string> values;
  for (std::size_t index = 0; index < chosen.values.size(); ++index) {
    values.push_back(describe(chosen.command->options[index], chosen.values[index]));
  }
  EXPECT_EQ(values, GetParam().values);
}

// For zip the option order is source, overwrite, deploy, wait. `-od -w -sdist' sets three flags
// and takes dist glued to -s. In `-ods dist' the last letter of a group takes the next word,
// unlike `-osd dist' among the refusals. The last of repeated values wins, so two beats one. Stray
// words after `--' or after secret are accepted. Quoted values are unescaped; a value not starting
// with a quote, such as raw JSON, is kept as typed; an empty word is a valid empty value.
INSTANTIATE_TEST_SUITE_P(
    Words, Parsed,
    ::testing::Values(
        // zip options: source, overwrite, deploy, wait.
        ParsedCase{{"zip"}, {"zip"}, {"=.", "", "", ""}},
        ParsedCase{{"zip", "-od", "-w", "-sdist"}, {"zip"}, {"=dist", "+", "+", "+"}},
        ParsedCase{{"zip", "-ods", "dist"}, {"zip"}, {"=dist", "+", "+", ""}},
        ParsedCase{{"zip", "-s=dist"}, {"zip"}, {"=dist", "", "", ""}},
        ParsedCase{{"zip", "-s", "dist"}, {"zip"}, {"=dist", "", "", ""}},
        ParsedCase{{"zip", "--source=a=b"}, {"zip"}, {"=a=b", "", "", ""}},
        ParsedCase{{"zip", "--source="}, {"zip"}, {"=", "", "", ""}},
        ParsedCase{{"zip", "--source", "one", "-s", "two"}, {"zip"}, {"=two", "", "", ""}},
        ParsedCase{{"zip", "--", "-o"}, {"zip"}, {"=.", "", "", ""}},
        ParsedCase{{"zip", "--overwrite", "--deploy"}, {"zip"}, {"=.", "+", "+", ""}},
        // A value written in its option's word is never taken for an option.
        ParsedCase{{"spec", "--json=-5"}, {"spec"}, {"=-5", "", ""}},
        ParsedCase{{"spec", "-j=-5"}, {"spec"}, {"=-5", "", ""}},
        ParsedCase{{"spec", "-j-5"}, {"spec"}, {"=-5", "", ""}},
        ParsedCase{{"spec", "-j", "-"}, {"spec"}, {"=-", "", ""}},
        ParsedCase{{"spec", "-j", "---x"}, {"spec"}, {"=---x", "", ""}},
        // A quoted value reaches the handler unquoted.
        ParsedCase{{"spec", "-j", "\"a\\tb\""}, {"spec"}, {"=a\tb", "", ""}},
        ParsedCase{{"spec", "-j", "\"{\\\"k\\\": 1}\"", "-rf"}, {"spec"}, {"={\"k\": 1}", "+", "+"}},
        ParsedCase{{"spec", "-j", "\"\\u00e9\\x41\\101\""},
                   {"spec"},
                   {"=\xc3\xa9"
                    "AA",
                    "", ""}},
        ParsedCase{{"spec", "-j", "{\"a\":1}"}, {"spec"}, {"={\"a\":1}", "", ""}},
        ParsedCase{{"secret", "extra", "words"}, {"secret"}, {}},
        ParsedCase{{"user", "create", "-e", "x", "--name", "y"}, {"user", "create"}, {"=x", "=y"}},
        ParsedCase{{"user", "delete", "-e", "x"}, {"user", "delete"}, {"=x"}},
        ParsedCase{{"builds", "clean", "--buildId", "b1"}, {"builds", "clean"}, {"=b1"}},
        ParsedCase{{"publish", "-i", "x", "-s"}, {"publish"}, {"=x", "+"}},
        ParsedCase{{"deploy", "-wz", "f.zip"}, {"deploy"}, {"+", "=f.zip"}},
        ParsedCase{{"library", "-r", "--details", "id"}, {"library"}, {"=id", "+"}},
        ParsedCase{{"base64", "-e", ""}, {"base64"}, {"=", ""}}));

// Help is taken from the command active when -h is met. Before `zip' that is the top-level usage.
// After `zip' it is zip's usage, and the unknown -x that follows is never judged.
TEST(ParseHelp, IsTheHelpOfTheCommandActiveWhenMet) {
  auto top = parse({"-h", "zip"});
  ASSERT_EQ(top.kind, ParseKind::help_requested);
  EXPECT_TRUE(top.text.starts_with("Usage:\n  rirederud [OPTIONS] <command>\n"));

  auto zip = parse({"zip", "-oh", "-x"});
  ASSERT_EQ(zip.kind, ParseKind::help_requested);
  EXPECT_TRUE(zip.text.starts_with("Usage:\n  rirederud [OPTIONS] zip [zip-OPTIONS]\n"));

  // Required options are not checked when help is asked for.
  EXPECT_EQ(parse({"create", "--help"}).kind, ParseKind::help_requested);
}

}  // namespace
}  // namespace rirederud::cli
