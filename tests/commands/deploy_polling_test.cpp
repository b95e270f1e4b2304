/*
 * Drives wait_until_deployed with a scripted status call and a recording sleep hook, then checks
 * the printed progress, the pauses taken, the status addresses asked and the exit status. Each
 * poll builds a fresh context, so output, pause counts and per-address ask counters never carry
 * over between cases. The sleep hook writes a "<pause>" marker into standard output, so each
 * expected string shows exactly where the pauses fall among the progress lines.
 */
#include "commands/deploy_polling.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace rirederud::commands {
namespace {

using service::OperationStatusReply;

// Replies per status address, one per ask, in order; the last one repeats.
using ReplyPlan = std::map<std::string, std::vector<Result<OperationStatusReply>>>;

// One polling run as seen from outside: both output streams, the exit status, every status address
// in the order it was asked, and the number of pauses.
struct PollingRun {
  std::string out;
  std::string err;
  ExitStatus status;
  std::vector<std::string> asked;
  int pauses = 0;
};

Result<OperationStatusReply> deployed() { return OperationStatusReply{200, "DEPLOYED", ""}; }
Result<OperationStatusReply> pending(std::string status = "DEPLOYING") {
  return OperationStatusReply{200, std::move(status), ""};
}

PollingRun poll(ReplyPlan plan, const std::vector<std::string>& operation_ids) {
  std::ostringstream out, err;
  Context context(out, err);
  PollingRun run{};
  context.sleep = [&](std::chrono::milliseconds pause) {
    // Every pause between cycles is expected to last thirty seconds.
    EXPECT_EQ(pause, std::chrono::milliseconds(30000));
    ++run.pauses;
    out << "<pause>\n";
  };
  std::map<std::string, size_t> asks;
  auto call = [&](const service::ServiceCall& status_call) -> Result<OperationStatusReply> {
    // call_address joins this base with the call, and the result must match the keys of the plan,
    // which are built from the same base.
    const std::string address = service::call_address("http://127.0.0.1:9", status_call);
    run.asked.push_back(address);
    auto& replies = plan.at(address);
    // Clamping repeats the last planned reply: with three replies, the fourth ask gives index
    // min(3, 2) = 2. The plan is read with at(), so asking an address the case did not plan
    // throws.
    size_t index = std::min(asks[address]++, replies.size() - 1);
    return replies[index];
  };
  // The function id passed here is the last segment of both planned addresses.
  run.status = wait_until_deployed(context, call, "fn-7", operation_ids);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Status addresses end with the operation id and then the function id.
const std::string first = "http://127.0.0.1:9/core-service/v1/upload/op-1/fn-7";
const std::string second = "http://127.0.0.1:9/core-service/v1/upload/op-2/fn-7";
const std::string closing = "\n\tOperation is complete, function(s) is ready to be used!\n";

std::string count_line(int cycle, const std::string& status) {
  return "Count " + std::to_string(cycle) +
         "/10 : Operation is not complete, waiting for function to be ready, status : " + status + "\n";
}

// op-1 is done in cycle 1 and is never asked again, while op-2 is asked in cycles 1, 2 and 3. Each
// count line shows the status of the operation still pending, and no pause follows the cycle that
// completes.
TEST(DeploymentPolling, AsksOnlyPendingOperationsAndPausesBetweenCycles) {
  auto run =
      poll({{first, {deployed()}}, {second, {pending(), pending("BUILDING"), deployed()}}}, {"op-1", "op-2"});
  EXPECT_EQ(run.out,
            count_line(1, "DEPLOYING") + "<pause>\n" + count_line(2, "BUILDING") + "<pause>\n" + closing);
  EXPECT_EQ(run.asked, (std::vector<std::string>{first, second, second, second}));
  EXPECT_EQ(run.status, ExitStatus::ok);
}

TEST(DeploymentPolling, EndsEachWay) {
  struct Case {
    const char* name;
    ReplyPlan plan;
    std::vector<std::string> operation_ids;
    std::string expected_out;
    int expected_pauses;
    ExitStatus expected_status;
  };
  // Ten count lines with a pause between each pair, nine pauses in all, as printed when no cycle
  // completes.
  std::string ten_cycles;
  for (int cycle = 1; cycle <= 10; ++cycle) {
    if (cycle > 1) ten_cycles += "<pause>\n";
    ten_cycles += count_line(cycle, "deployed");
  }
  // The lower-case case shows that the status match is exact. In the 404 case op-1 gets three
  // pending replies first, so the refusal comes on its fourth ask, after three pauses, and prints
  // no count line for that cycle. A failed call prints its cause after the fixed message.
  const Case cases[] = {
      {"no operations is complete at once", {}, {}, closing, 0, ExitStatus::ok},
      {"all deployed in the first cycle",
       {{first, {deployed()}}, {second, {deployed()}}},
       {"op-1", "op-2"},
       closing,
       0,
       ExitStatus::ok},
      {"lower-case status never completes and the tenth cycle gives up without a pause",
       {{first, {pending("deployed")}}},
       {"op-1"},
       ten_cycles + "\tFunction was not ready in time: still deploying after 10 checks\n",
       9,
       ExitStatus::failed},
      {"a status other than 200 ends the polling in its cycle",
       {{first, {pending(""), pending(""), pending(""), OperationStatusReply{404, "", ""}}},
        {second, {deployed()}}},
       {"op-1", "op-2"},
       count_line(1, "") + "<pause>\n" + count_line(2, "") + "<pause>\n" + count_line(3, "") + "<pause>\n" +
           "\tError calling backend service to validate status\n",
       3,
       ExitStatus::failed},
      {"a status with terminal controls is shown escaped",
       {{first, {pending("\x1b]0;owned\a\x1b[2J"), deployed()}}},
       {"op-1"},
       count_line(1, "\\x1b]0;owned\\x07\\x1b[2J") + "<pause>\n" + closing,
       1,
       ExitStatus::ok},
      {"a failed call ends the polling with its cause",
       {{first, {Result<OperationStatusReply>(make_error("Get \"x\": connection refused"))}}},
       {"op-1"},
       "\tError calling backend service to validate status Get \"x\": connection refused\n",
       0,
       ExitStatus::failed},
  };
  for (const auto& c : cases) {
    auto run = poll(c.plan, c.operation_ids);
    EXPECT_EQ(run.out, c.expected_out) << c.name;
    EXPECT_EQ(run.pauses, c.expected_pauses) << c.name;
    EXPECT_EQ(run.status, c.expected_status) << c.name;
  }
}

// A refused reply that carries a message keeps the fixed line on standard output and puts the
// message on standard error, with its newline and escape shown as hex escapes. With an empty
// message nothing is written there.
TEST(DeploymentPolling, ARefusalWithAnErrorMessageAddsOneLineOnStandardError) {
  auto refused =
      poll({{first, {OperationStatusReply{422, "", "the build failed:\n\33[31mSyntaxError"}}}}, {"op-1"});
  EXPECT_EQ(refused.out, "\tError calling backend service to validate status\n");
  EXPECT_EQ(refused.err, "rirederud: the build failed:\\x0a\\x1b[31mSyntaxError\n");
  EXPECT_EQ(refused.status, ExitStatus::failed);

  auto silent = poll({{first, {OperationStatusReply{404, "", ""}}}}, {"op-1"});
  EXPECT_EQ(silent.err, "");
}

}  // namespace
}  // namespace rirederud::commands
