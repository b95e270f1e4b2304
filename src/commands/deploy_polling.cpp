/*
 * Polls deployment operations until every one reports "DEPLOYED" or the cycle limit runs out. Each
 * operation carries its own prebuilt status call and a completion flag, so later cycles skip the
 * ones already finished. The caller supplies the function that performs a status call. The pause
 * between cycles goes through the context's sleeper when one is set.
 */
#include "commands/deploy_polling.h"

#include <thread>

#include "commands/report.h"
#include "term/escaped_text.h"

namespace rirederud::commands {

namespace {

// The status call is built once from the operation id and the function id, then reused every
// cycle.
struct OperationState {
  bool complete = false;
  service::ServiceCall status_call;
};

// When the context holds a sleep function it is used instead of a real thread sleep.
void pause_between_cycles(Context& context) {
  auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(deployment_poll_pause);
  if (context.sleep) {
    context.sleep(pause);
  } else {
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace

ExitStatus wait_until_deployed(Context& context, const OperationStatusCall& call_status,
                               const std::string& function_id,
                               const std::vector<std::string>& operation_ids) {
  std::vector<OperationState> operations;
  for (const auto& id : operation_ids) {
    operations.push_back({false, service::operation_status_call(id, function_id)});
  }

  for (int cycle = 1; cycle <= deployment_poll_cycles; ++cycle) {
    // There is no pause before the first cycle, so a function that is already deployed returns at
    // once. Ten cycles give at most nine pauses of 30 s, 270 s in all.
    if (cycle > 1) pause_between_cycles(context);
    bool all_complete = true;
    for (auto& operation : operations) {
      if (operation.complete) continue;
      auto reply = call_status(operation.status_call);
      if (!reply) {
        context.out << "\tError calling backend service to validate status "
                    << term::escape_controls(reply.error().message) << '\n';
        report_detail(context, reply.error());
        return ExitStatus::failed;
      }
      if (reply->status_code != 200) {
        context.out << "\tError calling backend service to validate status\n";
        if (!reply->error_message.empty()) report_error(context, term::escape_controls(reply->error_message));
        return ExitStatus::failed;
      }
      // Any other status counts as still pending; no status ends the wait early as a failure.
      if (reply->status == "DEPLOYED") {
        operation.complete = true;
        continue;
      }
      all_complete = false;
      context.out << "Count " << cycle << '/' << deployment_poll_cycles
                  << " : Operation is not complete, waiting for function to be ready, status : "
                  << term::escape_controls(reply->status) << '\n';
    }
    context.out.flush();
    // This also holds when the operation list is empty, which returns ok in the first cycle.
    if (all_complete) {
      context.out << "\n\tOperation is complete, function(s) is ready to be used!\n";
      return ExitStatus::ok;
    }
  }
  context.out << "\tFunction was not ready in time: still deploying after " << deployment_poll_cycles
              << " checks\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::commands
