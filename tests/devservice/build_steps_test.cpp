/*
 * Tests BuildSteps::run's time limit with a toolchain whose "snooze" program is /bin/sleep. The
 * same step set also runs a step that finishes within its limit.
 */
#include "devservice/platform/runtimes/build_steps.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace rirederud::devservice {
namespace {

using namespace std::chrono_literals;

TEST(BuildSteps, EachStepEndsAtItsOwnTimeLimitAndRunsTheToolchainsProgram) {
  rirederud::testing::TempDir state;
  std::filesystem::create_directories(state.path() / "v1");
  VersionSource source{"python311", "handle", state.path() / "v1"};
  ServicePaths paths{state.path(), state.path() / "adapters", {}};
  Toolchain toolchain;
  // Step commands name a toolchain program, which run looks up in this map.
  toolchain.programs["snooze"] = "/bin/sleep";
  BuildSteps steps(source, paths, toolchain, nullptr);

  auto before = std::chrono::steady_clock::now();
  auto slow = steps.run("waiting", {"snooze", "5"}, 300ms);
  // A 5 s sleep must be cut near its 300 ms limit, well before it would end by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message, "waiting did not end within its time limit of 300 ms");

  EXPECT_TRUE(steps.run("a short wait", {"snooze", "0.1"}, 5s));
}

}  // namespace
}  // namespace rirederud::devservice
