#include <gtest/gtest.h>

#include <csignal>

#include "support/files.h"
#include "support/program_sandbox.h"
#include "support/temp_dir.h"
#include "support/template_repository.h"

namespace rirederud::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CreateProgram : public ::testing::Test, protected ProgramSandbox {
 protected:
  static void SetUpTestSuite() { ensure_template_repository(RIREDERUD_TEST_TEMPLATES_REPO); }
};

TEST_F(CreateProgram, ScaffoldsAProjectFromTheTemplatesRepository) {
  auto result = run({"create", "-n", "My Fn_1", "-l", "node.js", "-d", "apps/"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(result.out.ends_with(
      "\nProject created successfully!\nPlease read the README.md for getting started.\n"))
      << result.out;
  EXPECT_TRUE(fs::exists(work_.path() / "apps/My Fn_1/index.js"));
  const std::string spec = file_text(work_.path() / "apps/My Fn_1/quelmspec.json");
  EXPECT_NE(spec.find("\"shortname\": \"MyFn1\""), std::string::npos) << spec;
  EXPECT_FALSE(fs::exists(work_.path() / "apps/.temp-repo"));
}

TEST_F(CreateProgram, FailuresExitWithStatusOne) {
  auto unsupported = run({"create", "-n", "fn", "-l", "ts", "-d", "."});
  EXPECT_EQ(unsupported.exit_code, 1);
  EXPECT_TRUE(unsupported.out.ends_with("  Error, Language is not supported: ts\n")) << unsupported.out;
  EXPECT_FALSE(fs::exists(work_.path() / ".temp-repo"));

  auto again = run({"create", "-n", "fn", "-l", "go", "-d", "."});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_TRUE(again.out.ends_with("  Error, folder already exists: fn\n")) << again.out;
}

TEST_F(CreateProgram, ANameThatIsAPathIsRefused) {
  fs::create_directories(work_.path() / "dest");
  for (const std::string name : {"../x", "a/../../x", "/absolute/x", "..", "_..", "_"}) {
    auto result = run({"create", "-n", name, "-l", "go", "-d", "dest"});
    EXPECT_EQ(result.exit_code, 1) << name;
    EXPECT_NE(result.out.find("  Error, invalid name: "), std::string::npos) << result.out;
  }
  EXPECT_TRUE(fs::is_empty(work_.path() / "dest"));
  EXPECT_FALSE(fs::exists(work_.path() / "x"));
}

// Only a missing folder may be created; any other failure to look at it is
// reported as it is, not as an existing folder.
TEST_F(CreateProgram, AFolderThatCannotBeExaminedIsReportedAsSuch) {
  auto result = run({"create", "-n", std::string(300, 'n'), "-l", "go", "-d", "."});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.ends_with("  Error, cannot examine the folder: " + std::string(300, 'n') +
                                   ": file name too long\n"))
      << result.out;
}

// Some steps of a clone (packing a local repository, writing the checked-out
// files) never come back to the program until they end; Ctrl-C must still end
// the run at once and take back what it made, so the same command works again.
TEST_F(CreateProgram, CtrlCDuringTheCloneEndsItAtOnceAndLeavesNothingBehind) {
  TempDir repositories;
  const fs::path large = repositories.path() / "large.git";
  make_large_repository(large, 12, 4 << 20);
  fs::create_directories(work_.path() / "apps");

  RunOptions options;
  options.on_pty = true;
  options.env = {{"RIREDERUD_TEMPLATES_URL", "file://" + large.string()}};
  options.pty_script = {{"Compressing objects", "\x03"}};
  options.timeout = 120s;
  auto interrupted = run({"create", "-n", "fn", "-l", "go", "-d", "apps"}, options);
  EXPECT_FALSE(interrupted.timed_out);
  EXPECT_EQ(interrupted.signal, SIGINT) << interrupted.out << interrupted.err;
  // Half a second is the aim; the slack is for a loaded machine. The whole
  // clone takes several times longer.
  EXPECT_LT(interrupted.ran_after_last_reply, 2500ms);
  EXPECT_TRUE(fs::is_empty(work_.path() / "apps")) << "neither the clone nor the project folder is left";

  auto again = run({"create", "-n", "fn", "-l", "go", "-d", "apps"});
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_TRUE(fs::exists(work_.path() / "apps/fn/main.go"));
  EXPECT_FALSE(fs::exists(work_.path() / "apps/.temp-repo"));
}

}  // namespace
}  // namespace rirederud::testing
