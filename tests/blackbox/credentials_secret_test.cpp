/*
 * Runs the program's secret command under a pseudo-terminal and checks the key prompt, what the
 * command prints, which key reaches the home's key file, and when no file is written at all. Each
 * test builds on SecretProgram, whose sandbox expects the key left after the typed text is edited.
 * The last test pipes standard input instead, to show that the command refuses input that is not a
 * terminal.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "support/files.h"
#include "support/program_sandbox.h"

namespace rirederud::testing {
namespace {

constexpr const char* kPrompt = "Enter (or paste from your UI Profile page) your secret key: ";

// The home starts without a key file; the key the tests type is the one the
// program must never show.
class SecretProgram : public ::testing::Test, protected ProgramSandbox {
 protected:
  // The sandbox is given the key that the edited typing yields. The key file is removed so that
  // any file found afterwards was written by the command.
  SecretProgram() : ProgramSandbox("typed-secret-ke-9") { remove_key_file(); }

  RunResult run_typing(const std::string& keys) {
    RunOptions options;
    options.on_pty = true;
    // This is one scripted reply: once the prompt appears on the terminal, the given keys are
    // typed.
    options.pty_script = {PtyReply{kPrompt, keys, true}};
    return run({"secret"}, options);
  }
};

TEST_F(SecretProgram, WritesTheKeyTypedOnTheTerminalWithoutShowingIt) {
  // The backspace erases the y, so "typed-secret-key\b-9" becomes typed-secret-ke-9, which is the
  // text expected in the file below.
  auto result = run_typing("typed-secret-key\b-9\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(
      result.out.find(std::string(kPrompt) + "\nSecret entered successfully, writing to .rirederud file.\n"
                                             "\tSecret Key written to file .rirederud\n"),
      std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("typed-secret"), std::string::npos) << result.out;
  EXPECT_EQ(file_text(key_file()), "apikey: typed-secret-ke-9\nenv: rirederud\n");
}

TEST_F(SecretProgram, NeedsAHomeDirectory) {
  define_home_ = false;
  auto result = run_typing("typed-secret-key-0\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("Error getting home directory: $HOME is not defined\n"), std::string::npos);
}

TEST_F(SecretProgram, DiesByTheInterruptKeyAndWritesNothing) {
  // The byte 0x03 is the terminal's interrupt character, so the program receives SIGINT partway
  // through entry.
  auto result = run_typing("part\x03");
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_FALSE(std::filesystem::exists(key_file()));
}

TEST_F(SecretProgram, RefusesInputThatIsNoTerminal) {
  RunOptions options;
  options.stdin_data = "piped-secret-key-123\n";
  auto result = run({"secret"}, options);
  EXPECT_TRUE(result.out.ends_with(std::string(kPrompt) +
                                   "\nError reading password: inappropriate ioctl for device\n"))
      << result.out;
  EXPECT_EQ(result.err,
            "rirederud-test: secret reads the key from a terminal, without echo; in scripts and CI set "
            "RIREDERUD_API_KEY to the key instead\n");
  EXPECT_EQ(result.out.find("piped-secret"), std::string::npos);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(key_file()));
}

}  // namespace
}  // namespace rirederud::testing
