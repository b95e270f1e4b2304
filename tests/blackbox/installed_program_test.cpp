/*
 * Installs the build into one scratch prefix with cmake --install, first without a component and
 * then with --component test_program, and runs rirederud and rirederud-test from prefix/bin. One
 * test checks that a local command, a template-based create and a service command work from the
 * installation. The other hides or corrupts an installed module for one run and checks the
 * single-line error. The prefix is created once in SetUpTestSuite, shared by every test and
 * removed in TearDownTestSuite.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fake_service.h"
#include "support/program_sandbox.h"
#include "support/template_repository.h"

namespace rirederud::testing {
namespace {

namespace fs = std::filesystem;

// The build installed into a scratch prefix with `cmake --install`, together
// with the test build of the program, and run from there: the installed
// programs must find their modules beside the installation, not in the build
// tree.
class InstalledProgram : public ::testing::Test, protected ProgramSandbox {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir();
    // The first pass runs with no --component argument, the second names test_program; both
    // install into the same prefix.
    for (std::vector<std::string> component : {std::vector<std::string>{}, {"--component", "test_program"}}) {
      RunOptions options;
      options.arguments = {"--install", RIREDERUD_BINARY_DIR, "--prefix", prefix_->path().string()};
      options.arguments.insert(options.arguments.end(), component.begin(), component.end());
      options.timeout = std::chrono::seconds(60);
      auto installed = run_program(RIREDERUD_CMAKE_COMMAND, options);
      ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    }
    ensure_template_repository(RIREDERUD_TEST_TEMPLATES_REPO);
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }

  InstalledProgram() : ProgramSandbox("installed-key") {}

  // Resolves the program under prefix/bin, so what runs is the installed copy, not the one in the
  // build tree.
  RunResult run_installed(const std::string& program, std::vector<std::string> arguments) const {
    return run_program_in_sandbox(prefix_->path() / "bin" / program, std::move(arguments));
  }

  // The one installed module file of that name.
  static fs::path installed_module(const std::string& name) {
    // Returns the first path under the prefix whose file name starts with name, so a suffixed or
    // versioned file also matches; if several match, iteration order decides.
    for (const auto& entry : fs::recursive_directory_iterator(prefix_->path())) {
      if (entry.path().filename().string().starts_with(name)) return entry.path();
    }
    ADD_FAILURE() << name << " is not installed";
    return {};
  }

  static TempDir* prefix_;
};

TempDir* InstalledProgram::prefix_ = nullptr;

TEST_F(InstalledProgram, RunsLocalGitAndServiceCommands) {
  auto encoded = run_installed("rirederud", {"base64", "-e", "x"});
  EXPECT_EQ(encoded.exit_code, 0) << encoded.err;
  // "eA==" is the base64 of "x".
  EXPECT_TRUE(encoded.out.ends_with("eA==\n")) << encoded.out;

  auto created = run_installed("rirederud-test", {"create", "-n", "fn", "-l", "node.js", "-d", "."});
  EXPECT_EQ(created.exit_code, 0) << created.out << created.err;
  EXPECT_TRUE(fs::exists(work_.path() / "fn/index.js"));

  FakeService service(RIREDERUD_TEST_PORT);
  service.on("GET", "/auth-service/v1/validate",
             ScriptedReply::json(200, R"({"token":"tok-1","expiry":"2030-01-01T00:00:00Z"})"));
  auto token = run_installed("rirederud-test", {"token"});
  EXPECT_EQ(token.exit_code, 0) << token.out << token.err;
  EXPECT_NE(token.out.find("Token:\ntok-1\n"), std::string::npos) << token.out;
}

// One line on standard error names the piece, and the command does nothing.
TEST_F(InstalledProgram, AMissingOrBrokenModuleIsNamedOnOneLine) {
  const fs::path http = installed_module("rirederud-http");
  const fs::path git = installed_module("rirederud-git");
  const fs::path kept = prefix_->path() / "kept-module";
  // The module is moved aside for one run and moved back before any check, so a failed expectation
  // cannot leave it missing for later runs.
  fs::rename(http, kept);
  auto token = run_installed("rirederud-test", {"token"});
  fs::rename(kept, http);
  EXPECT_EQ(token.exit_code, 1);
  EXPECT_EQ(token.out.find("Token"), std::string::npos) << token.out;
  EXPECT_TRUE(token.err.starts_with("rirederud-test: cannot load the HTTP client module rirederud-http"))
      << token.err;
  // The first newline must be the last character, so the error is exactly one line.
  EXPECT_EQ(token.err.find('\n'), token.err.size() - 1) << token.err;

  fs::copy_file(git, kept);
  // A copy of the module is kept, then the file is overwritten with text, so loading finds a
  // broken file rather than none.
  std::ofstream(git, std::ios::trunc) << "not a shared object";
  auto created = run_installed("rirederud-test", {"create", "-n", "fn", "-l", "go", "-d", "."});
  fs::rename(kept, git);
  EXPECT_EQ(created.exit_code, 1);
  EXPECT_FALSE(fs::exists(work_.path() / "fn"));
  EXPECT_TRUE(created.err.starts_with("rirederud-test: cannot load the git module rirederud-git"))
      << created.err;
  EXPECT_EQ(created.err.find('\n'), created.err.size() - 1) << created.err;

  // With both modules restored, a command that needs neither still works.
  auto encoded = run_installed("rirederud", {"base64", "-e", "x"});
  EXPECT_EQ(encoded.exit_code, 0) << encoded.err;
}

}  // namespace
}  // namespace rirederud::testing
