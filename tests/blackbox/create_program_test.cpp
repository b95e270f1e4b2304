#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/process_runner.h"
#include "support/temp_dir.h"
#include "support/template_repository.h"

namespace rirederud::testing {
namespace {

namespace fs = std::filesystem;

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class CreateProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_template_repository(RIREDERUD_TEST_TEMPLATES_REPO); }

  CreateProgram() { std::ofstream(home_.path() / ".rirederud") << "apikey: secret-key\nenv: rirederud\n"; }

  RunResult run(std::vector<std::string> arguments) {
    RunOptions options;
    options.arguments = std::move(arguments);
    options.env["HOME"] = home_.path().string();
    options.working_directory = work_.path();
    return run_program(rirederud_test_binary(), options);
  }

  TempDir home_;
  TempDir work_;
};

TEST_F(CreateProgram, ScaffoldsAProjectFromTheTemplatesRepository) {
  auto result = run({"create", "-n", "My Fn_1", "-l", "node.js", "-d", "apps/"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(ends_with(result.out,
                        "\nProject created successfully!\nPlease read the README.md for getting started.\n"))
      << result.out;
  EXPECT_TRUE(fs::exists(work_.path() / "apps/My Fn_1/index.js"));
  std::ifstream spec(work_.path() / "apps/My Fn_1/quelmspec.json");
  std::stringstream text;
  text << spec.rdbuf();
  EXPECT_NE(text.str().find("\"shortname\": \"MyFn1\""), std::string::npos) << text.str();
  EXPECT_FALSE(fs::exists(work_.path() / "apps/.temp-repo"));
}

TEST_F(CreateProgram, FailuresExitWithStatusOne) {
  auto unsupported = run({"create", "-n", "fn", "-l", "ts", "-d", "."});
  EXPECT_EQ(unsupported.exit_code, 1);
  EXPECT_TRUE(ends_with(unsupported.out, "  Error, Language is not supported: ts\n")) << unsupported.out;
  EXPECT_FALSE(fs::exists(work_.path() / ".temp-repo"));

  auto again = run({"create", "-n", "fn", "-l", "go", "-d", "."});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_TRUE(ends_with(again.out, "  Error, folder already exists: fn\n")) << again.out;
}

}  // namespace
}  // namespace rirederud::testing
