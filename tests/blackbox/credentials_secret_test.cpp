#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace rirederud::testing {
namespace {

constexpr const char* kPrompt = "Enter (or paste from your UI Profile page) your secret key: ";

class SecretProgram : public ::testing::Test {
 protected:
  RunResult run_typing(const std::string& keys, std::map<std::string, std::string> env) {
    RunOptions options;
    options.arguments = {"secret"};
    options.env = std::move(env);
    options.working_directory = home.path();
    options.on_pty = true;
    options.pty_script = {PtyReply{kPrompt, keys, true}};
    return run_program(rirederud_test_binary(), options);
  }

  std::string key_file() const {
    std::ifstream file(home.path() / ".rirederud");
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
  }

  TempDir home;
};

TEST_F(SecretProgram, WritesTheKeyTypedOnTheTerminalWithoutShowingIt) {
  auto result = run_typing("typed-secret-key\b-9\n", {{"HOME", home.path().string()}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(
      result.out.find(std::string(kPrompt) + "\nSecret entered successfully, writing to .rirederud file.\n"
                                             "\tSecret Key written to file .rirederud\n"),
      std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("typed-secret"), std::string::npos) << result.out;
  EXPECT_EQ(key_file(), "apikey: typed-secret-ke-9\nenv: rirederud\n");
}

TEST_F(SecretProgram, NeedsAHomeDirectory) {
  auto result = run_typing("typed-secret-key-0\n", {});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("Error getting home directory: $HOME is not defined\n"), std::string::npos);
}

TEST_F(SecretProgram, DiesByTheInterruptKeyAndWritesNothing) {
  auto result = run_typing("part\x03", {{"HOME", home.path().string()}});
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".rirederud"));
}

TEST_F(SecretProgram, RefusesInputThatIsNoTerminal) {
  RunOptions options;
  options.arguments = {"secret"};
  options.env = {{"HOME", home.path().string()}};
  options.stdin_data = "piped-secret-key-123\n";
  auto result = run_program(rirederud_test_binary(), options);
  EXPECT_TRUE(result.out.ends_with(std::string(kPrompt) +
                                   "\nError reading password: inappropriate ioctl for device\n"))
      << result.out;
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".rirederud"));
}

}  // namespace
}  // namespace rirederud::testing
