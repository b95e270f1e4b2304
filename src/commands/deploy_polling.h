#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/result.h"
#include "service/deployment.h"

namespace rirederud::commands {

using OperationStatusCall =
    std::function<Result<service::OperationStatusReply>(const service::ServiceCall& status_call)>;

inline constexpr int deployment_poll_cycles = 10;
// An upload deploys a handful of sizes; a reply listing more is not believed,
// since each one would be polled with the key up to ten times.
inline constexpr std::size_t max_deployed_sizes = 64;
inline constexpr std::chrono::seconds deployment_poll_pause{30};

// Asks for the status of every operation, in order, until all read "DEPLOYED":
// at most ten cycles, with a pause through the context's sleeper between two
// cycles. An operation once deployed is not asked again. A failed call or a
// reply other than 200 ends the waiting at once. Prints one line per operation
// still pending in a cycle and a closing line; ok only when every operation is
// deployed.
ExitStatus wait_until_deployed(Context& context, const OperationStatusCall& call_status,
                               const std::string& function_id, const std::vector<std::string>& operation_ids);

}  // namespace rirederud::commands
