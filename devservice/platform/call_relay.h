#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "devservice/http/exchange.h"
#include "devservice/http/message.h"
#include "devservice/platform/worker_process.h"

namespace rirederud::devservice {

// One call as it goes on to an instance.
struct RelayedCall {
  std::string method;
  std::string target;
  // Already stripped of the caller's hop and key headers.
  Headers headers;
  // The body when it was read whole to be checked; otherwise it streams from
  // the caller, up to body_limit bytes.
  std::optional<std::string> whole_body;
  std::uint64_t body_limit = 0;
  std::chrono::steady_clock::time_point deadline;
  std::string time_limit_text;
  std::uint64_t max_answer_bytes = 0;
  // Added to the instance's answer.
  Headers answer_headers;
  // Told once, with the status, just before the caller can have the whole
  // answer, so whatever the call is counted in is current when it arrives.
  std::function<void(int status)> answered;
};

struct RelayOutcome {
  // What the caller was told.
  int status = 0;
  // False when the instance failed the call (no answer in time, a broken or
  // malformed answer, one too large): it is not trusted with another.
  bool instance_healthy = true;
};

// Streams the call to the instance and its answer back: the first bytes of
// either side go on as they come. A malformed answer never reaches the
// caller; the connection that carried it is closed, not kept.
Awaitable<RelayOutcome> relay_call(Exchange& exchange, WorkerProcess& instance, const RelayedCall& call);

}  // namespace rirederud::devservice
