/*
 * Runs the whole command-line entry point with captured output and error streams, and checks what
 * it prints and what status it returns. Captured builds a Context whose built api address can be
 * chosen per test. Tests then set the environment, program name or colour switch on that context
 * before calling run. The last two tests build small command tables of their own with
 * Command<Probe> and simple_command. These check that parsed values reach a handler record, and
 * that a table with one sub-command words its messages for a single command.
 */
#include "cli/run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_builder.h"
#include "cli/parser.h"

namespace rirederud::cli {
namespace {

// The banner is printed first on standard output, with a blank line before and after it; it names
// the console address, so the test that changes that address spells out its own banner.
const std::string kBanner = "\nRiredEruD CLI v1.0.0 - http://console.example.test \n\n";

// Both streams are declared before context, so they are built before the Context that refers to
// them and are destroyed after it.
struct Captured {
  std::ostringstream out;
  std::ostringstream err;
  Context context{out, err};

  // The api address decides the mode: a loopback http address, as in the development-mode tests,
  // adds a "Running in development mode" line after the banner.
  explicit Captured(std::string api = "https://api.example.test") {
    context.build = {std::move(api), "https://console.example.test", "/nonexistent/templates.git"};
  }
};

// With no words the run fails, the banner still goes to standard output, and the refusal plus a
// newline goes to standard error.
TEST(Run, NoArgumentsAsksForACommand) {
  Captured run_of;
  EXPECT_EQ(run(run_of.context, {}), ExitStatus::failed);
  EXPECT_EQ(run_of.out.str(), kBanner);
  EXPECT_EQ(run_of.err.str(),
            "Please specify one command of: base64, builds, create, deploy, exists, library, publish, "
            "secret, spec, "
            "token, user or zip\n");
}

// Help ends the run with status failed; the help text follows the banner on standard output with
// one empty line added after it, and standard error stays empty.
TEST(Run, HelpGoesToStandardOutputFollowedByAnEmptyLine) {
  Captured run_of;
  EXPECT_EQ(run(run_of.context, {"user", "-h"}), ExitStatus::failed);
  EXPECT_EQ(run_of.out.str(),
            kBanner +
                "Usage:\n  rirederud [OPTIONS] user <create | delete | list>\n\n"
                "Help Options:\n  -h, --help  Show this help message\n\n"
                "Available commands:\n  create  Create a new user\n  delete  Delete a user\n"
                "  list    List users\n\n");
  EXPECT_EQ(run_of.err.str(), "");
}

// The usage line uses context.program_name, so setting it changes the name shown in help.
TEST(Run, HelpShowsTheProgramNameItWasStartedBy) {
  Captured run_of;
  run_of.context.program_name = "other-name";
  EXPECT_EQ(run(run_of.context, {"--help"}), ExitStatus::failed);
  EXPECT_NE(run_of.out.str().find("Usage:\n  other-name [OPTIONS] <command>\n"), std::string::npos);
}

// publish passes parsing, yet the run prints "Unknown command" on standard output and returns
// failed, with nothing on standard error.
TEST(Run, PublishIsAcceptedButDoesNothing) {
  Captured run_of;
  EXPECT_EQ(run(run_of.context, {"publish", "-i", "x", "-s"}), ExitStatus::failed);
  EXPECT_EQ(run_of.out.str(), kBanner + "Unknown command\n");
  EXPECT_EQ(run_of.err.str(), "");
}

TEST(Run, DevelopmentBuildsSayWhereTheyTalkTo) {
  Captured run_of("http://localhost:1");
  run(run_of.context, {"-h"});
  EXPECT_TRUE(run_of.out.str().starts_with(kBanner + "Running in development mode\nUsage:\n"));
}

// Addresses from the environment go through the same rules as built ones: a loopback http api
// address turns on development mode, the console address changes the banner, and the trailing
// slash is dropped from the stored api address.
TEST(Run, AddressesFromTheEnvironmentActLikeTheBuildsOwn) {
  Captured run_of;
  run_of.context.env.set("RIREDERUD_API_URL", "http://localhost:38999/");
  run_of.context.env.set("RIREDERUD_CONSOLE_URL", "https://console.staging.test");
  run(run_of.context, {"-h"});
  EXPECT_TRUE(
      run_of.out.str().starts_with("\nRiredEruD CLI v1.0.0 - http://console.staging.test \n\n"
                                   "Running in development mode\nUsage:\n"))
      << run_of.out.str();
  EXPECT_EQ(run_of.context.build.api_base_url, "http://localhost:38999");
}

// An http address for a host that is not loopback fails the run before the banner is printed, so
// standard output stays empty and standard error holds only the prefixed refusal.
TEST(Run, APlainHttpAddressOfAnotherMachineIsRefusedBeforeAnything) {
  Captured run_of;
  run_of.context.env.set("RIREDERUD_API_URL", "http://api.staging.test");
  EXPECT_EQ(run(run_of.context, {"token"}), ExitStatus::failed);
  EXPECT_EQ(run_of.out.str(), "");
  EXPECT_EQ(run_of.err.str(),
            "rirederud: RIREDERUD_API_URL: plain http:// is only allowed for a loopback host (localhost, "
            "127.0.0.1, [::1]), not for api.staging.test; use https://\n");
}

// With colour on, the banner and the development line are each wrapped in their own escape
// sequences; the search that starts past those lines shows that no escape byte appears in the help
// after them.
TEST(Run, BannerIsColouredWhenColourIsOn) {
  Captured run_of("http://localhost:1");
  run_of.context.color_enabled = true;
  run(run_of.context, {"-h"});
  std::string coloured_lines = "\x1b[33m" + kBanner + "\x1b[0m\x1b[36mRunning in development mode\n\x1b[0m";
  EXPECT_TRUE(run_of.out.str().starts_with(coloured_lines + "Usage:\n"));
  // Help itself is never coloured.
  EXPECT_EQ(run_of.out.str().find('\x1b', coloured_lines.size()), std::string::npos);
}

// A stand-in command record and handler to check what reaches a handler.
struct Probe {
  // text gets a default through defaults_to, flag stays false unless -f is given, and other stays
  // empty unless --other is given.
  std::string text;
  bool flag = false;
  std::string other;
};

// Global so the handler, which receives only the context and the record, can pass its copy back to
// the test; each call overwrites it.
Probe last_probe;

// Returns ok only when the flag was set, so the exit status alone shows whether the flag reached
// the handler.
ExitStatus record_probe(Context&, const Probe& probe) {
  last_probe = probe;
  return probe.flag ? ExitStatus::ok : ExitStatus::failed;
}

// defaults_to follows the text option, so the first parse, which has no -t, still gives
// "fallback". The second parse shows that a given value replaces the default and that options left
// unset come back as false and empty.
TEST(CommandBuilder, HandsTheParsedValuesToTheHandlerRecord) {
  CommandSpec root;
  root.subcommands = {Command<Probe>("probe", "Probe")
                          .value('t', "text", "Text", &Probe::text)
                          .defaults_to("fallback")
                          .flag('f', "", "Flag", &Probe::flag)
                          .value('o', "other", "Other", &Probe::other)
                          .runs(record_probe)};
  std::ostringstream out, err;
  Context context(out, err);

  auto outcome = parse_command_line({&root, "p", 80, {"probe", "-f", "--other", "x"}});
  ASSERT_EQ(outcome.kind, ParseKind::parsed);
  // The handler set by runs() takes the chosen command's raw value list and fills a Probe from it
  // before calling record_probe.
  EXPECT_EQ(outcome.chain.back().command->handler(context, outcome.chain.back().values), ExitStatus::ok);
  EXPECT_EQ(last_probe.text, "fallback");
  EXPECT_TRUE(last_probe.flag);
  EXPECT_EQ(last_probe.other, "x");

  outcome = parse_command_line({&root, "p", 80, {"probe", "-t", "given"}});
  ASSERT_EQ(outcome.kind, ParseKind::parsed);
  EXPECT_EQ(outcome.chain.back().command->handler(context, outcome.chain.back().values), ExitStatus::failed);
  EXPECT_EQ(last_probe.text, "given");
  EXPECT_FALSE(last_probe.flag);
  EXPECT_EQ(last_probe.other, "");
}

// With exactly one sub-command, the messages name it ("the only command") instead of listing
// choices; zzzzz is five edits from only, too far for a suggestion.
TEST(CommandBuilder, ASingleSubCommandIsNamedInItsMessages) {
  CommandSpec root;
  root.subcommands = {simple_command("only", "Only one", [](Context&) { return ExitStatus::ok; })};
  EXPECT_EQ(parse_command_line({&root, "p", 80, {}}).text, "Please specify the only command");
  EXPECT_EQ(parse_command_line({&root, "p", 80, {"zzzzz"}}).text,
            "Unknown command `zzzzz'. You should use the only command");
  EXPECT_EQ(parse_command_line({&root, "p", 80, {"-h"}}).text,
            "Usage:\n  p [OPTIONS] <only>\n\nHelp Options:\n  -h, --help  Show this help message\n\n"
            "Available commands:\n  only  Only one\n");
}

}  // namespace
}  // namespace rirederud::cli
