#pragma once

#include <chrono>
#include <cstddef>

namespace rirederud::devservice {

struct HttpLimits {
  // The request line and header fields together.
  std::size_t max_head_bytes = 16 * 1024;
  std::size_t max_header_fields = 100;
  // A request's head must arrive whole within this.
  std::chrono::milliseconds head_time = std::chrono::seconds(10);
  // A kept-alive connection waits this long for its next request.
  std::chrono::milliseconds idle_time = std::chrono::seconds(60);
  // The longest wait for the next piece of a body, or for the caller to take
  // the next piece of an answer.
  std::chrono::milliseconds transfer_time = std::chrono::seconds(30);
  // Threads for the routes' handlers, which may wait on the store or a build,
  // and for instances that start while calls wait.
  std::size_t handler_threads = 32;
};

}  // namespace rirederud::devservice
