#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "devservice/http/exchange.h"
#include "devservice/log/log_sink.h"
#include "devservice/platform/browser_access.h"
#include "devservice/platform/call_observer.h"
#include "devservice/platform/runtimes/runtime.h"
#include "devservice/platform/version_publisher.h"
#include "devservice/state/store.h"
#include "functionspec/spec_record.h"

namespace rirederud::devservice {

class WorkerProcess;

// One running instance of a function as the console lists it.
struct InstanceSnapshot {
  std::string size;
  std::int64_t version = 0;
  int pid = 0;
  std::chrono::system_clock::time_point started;
  bool busy = false;
};

struct GatewayOptions {
  // Instances idle this long are stopped; zero keeps them.
  std::chrono::milliseconds idle_limit = std::chrono::minutes(5);
  int max_calls_in_flight = 16;
  std::chrono::milliseconds start_limit = std::chrono::seconds(15);
  SizeLimits small{256 * mebibyte, std::chrono::seconds(10)};
  SizeLimits large{1024 * mebibyte, std::chrono::seconds(60)};
  // The largest answer a function may give; a larger one gets 502.
  std::size_t max_response_bytes = 32 * mebibyte;
  // The largest body a caller may send a function; a larger one gets 413.
  std::size_t max_request_bytes = 32 * mebibyte;

  const SizeLimits& limits_of(std::string_view size) const { return size == "large" ? large : small; }
};

// Runs deployed functions: each size has a pool of instances, each serving one
// call at a time, started as calls come, kept warm while they come and stopped
// when idle or when the service stops. Checks each call against the version's requirements and the size's
// limits before the function sees it, and counts every call.
class Gateway : public VersionPublisher {
 public:
  // `observer`, when given, is told of every call and every output line.
  Gateway(Store& store, ServicePaths paths, LogSink& log, GatewayOptions options = {},
          CallObserver* observer = nullptr);
  ~Gateway() override;
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  // From now on the version answers the calls of its sizes; workers of an
  // older version finish their calls and are replaced on the next one.
  void publish(const ServableVersion& version) override;
  // Answers one call of `size_function_id` under `function_id`; `path` is the
  // part of the address below the endpoint ("" or starting with "/").
  Awaitable<void> handle(Exchange& exchange, const std::string& size_function_id,
                         const std::string& function_id, const std::string& path);
  // Writes the calls counted since the last time into the store.
  Status flush_usage();
  // Stops every worker and the idle watch.
  void stop();

  // The instances of a function running now.
  std::vector<InstanceSnapshot> instances_of(const std::string& function_id);
  // The instances' processes running now.
  std::vector<int> worker_pids();

 private:
  struct Deployed;
  struct Route;

  std::shared_ptr<Route> route_of(const std::string& size_function_id);
  Result<std::shared_ptr<WorkerProcess>> start_worker(const Deployed& deployed);
  // Why the call cannot go to the function, checked before its body is read.
  std::optional<Response> turn_away(const Request& request, const Deployed& deployed);
  // The status the caller got from a call that went on to the function.
  // `count` is told of the call's outcome before the caller has all of it.
  using CountCall = std::function<void(int status, bool refused)>;
  Awaitable<void> forward(Exchange& exchange, Route& route, const std::shared_ptr<const Deployed>& deployed,
                          const std::string& path, std::optional<std::string> whole_body,
                          const CountCall& count);
  void count_call(const std::string& size_function_id, const Deployed& deployed, const Request& request,
                  const std::string& path, int status, bool refused,
                  std::chrono::steady_clock::duration took);
  void watch_idle_workers();
  std::vector<std::pair<std::string, std::shared_ptr<Route>>> all_routes();

  Store& store_;
  ServicePaths paths_;
  LogSink& log_;
  GatewayOptions options_;
  CallObserver* observer_;
  std::mutex routes_lock_;
  std::map<std::string, std::shared_ptr<Route>> routes_;
  std::mutex usage_lock_;
  std::map<std::string, SizeUsage> unflushed_usage_;
  std::mutex watch_lock_;
  std::condition_variable watch_wakeup_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace rirederud::devservice
