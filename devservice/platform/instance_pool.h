#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "devservice/platform/worker_process.h"

namespace rirederud::devservice {

// One instance as a listing shows it.
struct InstanceFacts {
  int pid = 0;
  std::int64_t version = 0;
  bool busy = false;
  std::chrono::system_clock::time_point started;
};

// The instances serving one size of a function. Each serves one call at a
// time, so one call's crash, timeout or memory never touches another's.
// Instances are started without the pool's lock held.
class InstancePool {
 public:
  using Start = std::function<Result<std::shared_ptr<WorkerProcess>>()>;
  // The error of an acquire that found no instance free and no room for another.
  static constexpr std::string_view all_busy = "every instance is busy";

  explicit InstancePool(std::size_t capacity) : capacity_(capacity) {}

  // An idle instance of `version`, now busy, or a new one made by `start`
  // while there is room. Idle instances of other versions are stopped.
  Result<std::shared_ptr<WorkerProcess>> acquire(std::int64_t version, const Start& start);
  // An idle instance of `version`, now busy, or none; never starts or stops
  // anything, so it can be asked without waiting.
  std::shared_ptr<WorkerProcess> take_idle(std::int64_t version);
  // Hands an instance back after its call; one that failed is stopped.
  void release(const std::shared_ptr<WorkerProcess>& instance, bool healthy);
  // Stops the instances idle for at least `limit`; how many there were.
  std::size_t stop_idle(std::chrono::milliseconds limit);
  void stop_all();
  std::vector<InstanceFacts> facts();

 private:
  struct Instance {
    std::shared_ptr<WorkerProcess> process;
    std::int64_t version = 0;
    bool busy = false;
    std::chrono::steady_clock::time_point idle_since;
    std::chrono::system_clock::time_point started;
  };

  std::size_t capacity_;
  std::mutex lock_;
  std::vector<Instance> instances_;
  std::size_t starting_ = 0;
};

}  // namespace rirederud::devservice
