/*
 * Runs the built program in a sandbox and checks what it writes on each stream, and its exit
 * status, for refused command lines, help and colour settings. The fixture's run starts the
 * program; in every case the banner comes first on standard output, plain or coloured.
 */
#include <gtest/gtest.h>

#include "support/program_sandbox.h"

namespace rirederud::testing {
namespace {

const std::string kPlainBanner =
    "\nRiredEruD CLI v1.0.0 - http://console.example.test \n\nRunning in development mode\n";
const std::string kColouredBanner =
    "\x1b[33m\nRiredEruD CLI v1.0.0 - http://console.example.test \n\n\x1b[0m"
    "\x1b[36mRunning in development mode\n\x1b[0m";

class CommandLine : public ::testing::Test, protected ProgramSandbox {};

TEST_F(CommandLine, NoArgumentsAsksForACommand) {
  auto result = run({});
  EXPECT_EQ(result.out, kPlainBanner);
  // Without a command, the command list goes to standard error while the banner stays on standard
  // output, and the status is 1.
  EXPECT_EQ(result.err,
            "Please specify one command of: base64, builds, create, deploy, exists, library, publish, "
            "secret, spec, "
            "token, user or zip\n");
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(CommandLine, HelpIsPrintedOnStandardOutputAndExitsOne) {
  // Help also exits with 1, even though it goes to standard output and standard error stays empty.
  auto result = run({"--help"});
  EXPECT_TRUE(result.out.starts_with(kPlainBanner + "Usage:\n  rirederud-test [OPTIONS] <command>\n\n"))
      << result.out;
  EXPECT_TRUE(result.out.ends_with("  zip      Zip a function\n\n")) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(CommandLine, RefusedCommandLinesRunNothing) {
  auto result = run({"deploy", "--zipfile", "x.zip"});
  EXPECT_EQ(result.out, kPlainBanner);
  EXPECT_EQ(result.err, "unknown flag `zipfile'\n");
  EXPECT_EQ(result.exit_code, 1);

  // This refusal comes on standard output, not on standard error.
  result = run({"publish", "-i", "x", "-s"});
  EXPECT_EQ(result.out, kPlainBanner + "Unknown command\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(CommandLine, ProductionBuildHasNoDevelopmentLine) {
  // Starts rirederud_binary() directly instead of the program that run starts, which prints the
  // development line.
  auto result = run_program_in_sandbox(rirederud_binary(), {"-h"});
  EXPECT_TRUE(result.out.starts_with("\nRiredEruD CLI v1.0.0 - http://")) << result.out;
  EXPECT_EQ(result.out.find("Running in development mode"), std::string::npos);
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(CommandLine, ColourOnlyOnATerminalThatWantsIt) {
  struct Case {
    const char* name;
    bool on_pty;
    std::map<std::string, std::string> env;
    bool coloured;
  };
  // Colour needs a pseudo-terminal. A missing TERM still colours and an empty NO_COLOR is ignored,
  // while a non-empty NO_COLOR or TERM=dumb turns colour off.
  for (const auto& [name, on_pty, env, coloured] : std::vector<Case>{
           {"terminal", true, {{"TERM", "xterm"}}, true},
           {"terminal without TERM", true, {}, true},
           {"empty NO_COLOR", true, {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true},
           {"NO_COLOR", true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false},
           {"dumb terminal", true, {{"TERM", "dumb"}}, false},
           {"pipe", false, {{"TERM", "xterm"}}, false},
       }) {
    RunOptions options;
    options.on_pty = on_pty;
    options.env = env;
    auto result = run({"publish", "-i", "x", "-s"}, options);
    EXPECT_EQ(result.out, (coloured ? kColouredBanner : kPlainBanner) + "Unknown command\n") << name;
  }
}

TEST_F(CommandLine, HelpWrapsToTheWidthOfTheTerminal) {
  RunOptions options;
  options.on_pty = true;
  // A 40-column terminal forces the help text to wrap, and NO_COLOR keeps escapes out of the
  // compared text.
  options.pty_columns = 40;
  options.env = {{"NO_COLOR", "1"}};
  auto result = run({"spec", "-h"}, options);
  EXPECT_NE(result.out.find("      -r, --raw   Raw output, allowing\n"
                            "                  you to pipe or pbcopy\n"
                            "                  for example.\n"),
            std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace rirederud::testing
