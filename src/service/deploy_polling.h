#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/result.h"

namespace rirederud::service {

// What one status call gave: the reply's code and, for a 200 reply, the
// operation's status text.
struct OperationStatusReply {
  long status_code = 0;
  std::string status;
};

using OperationStatusCall = std::function<Result<OperationStatusReply>(const std::string& address)>;

inline constexpr int deployment_poll_cycles = 10;
inline constexpr std::chrono::seconds deployment_poll_pause{30};

// Address of the status of one deployment operation.
std::string operation_status_address(const std::string& api_base_url, const std::string& operation_id,
                                     const std::string& function_id);

// Asks for the status of every operation, in order, until all read "DEPLOYED":
// at most ten cycles, with a pause through the context's sleeper between two
// cycles. An operation once deployed is not asked again. A failed call or a
// reply other than 200 ends the waiting at once. Prints one line per operation
// still pending in a cycle and a closing line; ok only when every operation is
// deployed.
ExitStatus wait_until_deployed(Context& context, const OperationStatusCall& call_status,
                               const std::string& function_id, const std::vector<std::string>& operation_ids);

}  // namespace rirederud::service
