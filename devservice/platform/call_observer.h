#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace rirederud::devservice {

// One call the gateway finished.
struct FinishedCall {
  std::string function_id;
  std::string size;
  std::string method;
  std::string path;
  int status = 0;
  std::int64_t nanoseconds = 0;
  // Turned away by the function's requirements or the size's limits before
  // the function saw it.
  bool refused = false;
  std::chrono::system_clock::time_point at;
};

// Told by the gateway of every call it finished and every line a function's
// instance wrote; called from the gateway's and the instances' threads.
class CallObserver {
 public:
  virtual ~CallObserver() = default;
  virtual void call_finished(const FinishedCall& call) = 0;
  virtual void function_output(const std::string& function_id, std::string_view line) = 0;
};

}  // namespace rirederud::devservice
