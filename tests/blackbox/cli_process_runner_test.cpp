/*
 * Checks the test helper that runs a program and captures its streams, its exit status and the
 * signal that ended it, using /bin/sh -c scripts as the child.
 */
#include <gtest/gtest.h>

#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace rirederud::testing {
namespace {

RunResult shell(const std::string& script, RunOptions options = {}) {
  // Replaces any arguments in options, so the script is the only thing sh runs.
  options.arguments = {"-c", script};
  return run_program("/bin/sh", options);
}

TEST(ProcessRunner, SeparatesStreamsAndReportsExitStatus) {
  auto result = shell("printf out; printf err >&2; exit 3");
  EXPECT_EQ(result.out, "out");
  EXPECT_EQ(result.err, "err");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_FALSE(result.timed_out);
}

TEST(ProcessRunner, StartsFromACleanEnvironmentInTheGivenDirectory) {
  TempDir home;
  RunOptions options;
  options.env = {{"HOME", home.path().string()}};
  options.working_directory = home.path();
  // Sanitizer settings are passed on so that children of a sanitized test
  // report the same way; nothing else of the test's environment is.
  auto result = shell("env | cut -d= -f1 | grep -v 'SAN_OPTIONS$' | sort | tr '\\n' ' '; pwd", options);
  // The sorted names must begin with HOME PATH PWD, even though only HOME was set.
  EXPECT_TRUE(result.out.starts_with("HOME PATH PWD ")) << result.out;
  EXPECT_NE(result.out.find(home.path().filename().string()), std::string::npos);
}

TEST(ProcessRunner, FeedsStandardInput) {
  RunOptions options;
  options.stdin_data = std::string(200000, 'x');
  auto result = shell("wc -c", options);
  EXPECT_EQ(result.out, "200000\n");
}

TEST(ProcessRunner, KillsAHungChild) {
  RunOptions options;
  options.timeout = std::chrono::milliseconds(200);
  auto result = shell("sleep 30", options);
  EXPECT_TRUE(result.timed_out);
  // A child that runs past its timeout is ended with SIGKILL.
  EXPECT_EQ(result.signal, SIGKILL);
}

TEST(ProcessRunner, RunsOnAPseudoTerminalWithItsWidth) {
  RunOptions options;
  options.on_pty = true;
  options.pty_columns = 57;
  // Standard input and output must be the terminal and standard error must not; stty size prints
  // rows, then columns.
  auto result = shell("test -t 0 && test -t 1 && ! test -t 2 && stty size; printf 'a\\nb'", options);
  // Lines in the captured terminal output end in bare line feeds.
  EXPECT_EQ(result.out, "24 57\na\nb");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(ProcessRunner, AnswersPromptsOnThePseudoTerminal) {
  RunOptions options;
  options.on_pty = true;
  options.pty_script = {{"Key: ", "secret\n", true}};
  auto result = shell("printf 'Key: '; stty -echo; read key; stty echo; echo; echo \"got $key\"", options);
  // The reply is sent when "Key: " appears; with echo off it does not show in the output.
  EXPECT_EQ(result.out, "Key: \ngot secret\n");
}

}  // namespace
}  // namespace rirederud::testing
