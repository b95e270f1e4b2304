/*
 * Tests BuildQueue with blocking build bodies that signal through promises. One test shows two
 * builds running at once, and that each can be waited for by version. The other shows that stop
 * cancels a running build through its flag and drops a queued one.
 */
#include "devservice/platform/build_queue.h"

#include <gtest/gtest.h>

#include <future>

namespace rirederud::devservice {
namespace {

using namespace std::chrono_literals;

TEST(BuildQueue, BuildsRunSideBySideAndEachCanBeWaitedFor) {
  // With 2, both builds must be running at the same time for either one to end.
  BuildQueue queue(2);
  std::promise<void> first_started;
  std::promise<void> second_started;
  auto first_seen = first_started.get_future().share();
  auto second_seen = second_started.get_future().share();
  // Each build ends only once the other has started: only side by side do both end.
  queue.submit(1, [&](const std::atomic<bool>&) {
    first_started.set_value();
    // The wait is bounded, so builds run one at a time end after 10 s instead of hanging the test.
    second_seen.wait_for(10s);
  });
  queue.submit(2, [&](const std::atomic<bool>&) {
    second_started.set_value();
    first_seen.wait_for(10s);
  });
  EXPECT_EQ(first_seen.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(second_seen.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(queue.wait_until_done(1, 5s));
  EXPECT_TRUE(queue.wait_until_done(2, 5s));
  // A version that was never submitted counts as done at once.
  EXPECT_TRUE(queue.wait_until_done(3, 0ms)) << "a version never submitted is not pending";
}

TEST(BuildQueue, StopCancelsRunningBuildsAndDropsQueuedOnes) {
  // With 1, build 2 waits behind build 1, which only ends when cancelled.
  BuildQueue queue(1);
  std::promise<void> started;
  std::atomic<bool> queued_ran{false};
  queue.submit(1, [&](const std::atomic<bool>& cancelled) {
    started.set_value();
    while (!cancelled) std::this_thread::sleep_for(1ms);
  });
  queue.submit(2, [&](const std::atomic<bool>&) { queued_ran = true; });
  ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
  auto before = std::chrono::steady_clock::now();
  queue.stop();
  // stop must return quickly, because the running build sees its cancel flag within a millisecond.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_FALSE(queued_ran);
  // A dropped build is never reported done.
  EXPECT_FALSE(queue.wait_until_done(2, 0ms));
}

}  // namespace
}  // namespace rirederud::devservice
