/*
 * Routes HTTP calls to the instances of deployed functions. publish stores an immutable Deployed
 * description for each size of a version in that size's Route; handle finds the route, runs the
 * refusal checks (browser pre-check, method and query, body size, JSON), limits the calls in
 * flight and hands the call to forward, which takes or starts an instance and relays the call
 * through relay_call. Every call is counted once through count_call, which notifies the observer,
 * adds to usage not yet written to the store, and logs a line. A watcher thread started by the
 * constructor stops idle instances and flushes usage each second; stop ends it, stops all
 * instances and flushes once more.
 */
#include "devservice/platform/gateway.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <optional>

#include "core/ascii_text.h"
#include "core/timestamps.h"
#include "devservice/http/replies.h"
#include "devservice/platform/call_relay.h"
#include "devservice/platform/instance_pool.h"
#include "devservice/platform/worker_process.h"
#include "json/value.h"
#include "service/records/api.h"

namespace rirederud::devservice {

namespace {

constexpr auto watch_interval = std::chrono::seconds(1);
// Sent as Retry-After when a call reaches a function whose first version is still building.
constexpr auto retry_while_building = std::chrono::seconds(5);

// Headers that describe one hop, not the call, the forwarding headers the
// service sets itself, and the caller's API key, which the function never sees.
constexpr std::array<std::string_view, 14> hop_headers{"Connection",
                                                       "Keep-Alive",
                                                       "Transfer-Encoding",
                                                       "Content-Length",
                                                       "Host",
                                                       "Upgrade",
                                                       "Proxy-Connection",
                                                       "TE",
                                                       "Trailer",
                                                       "Expect",
                                                       "Forwarded",
                                                       "X-Forwarded-For",
                                                       "X-Forwarded-Host",
                                                       "X-Forwarded-Proto"};

// The caller's API key header is dropped along with the one-hop and forwarding headers.
bool is_hop_header(std::string_view name) {
  return equal_ignoring_ascii_case(name, api::key_header) ||
         std::any_of(hop_headers.begin(), hop_headers.end(),
                     [name](std::string_view hop) { return equal_ignoring_ascii_case(name, hop); });
}

std::string now_with_milliseconds() { return rfc3339_utc_milliseconds(std::chrono::system_clock::now()); }

// Whole seconds read as seconds, anything else in ms: 30000 gives "30 seconds", 1000 gives "1
// second", 1500 gives "1500 ms".
std::string time_limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 != 0) return std::to_string(limit.count()) + " ms";
  auto seconds = limit.count() / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// Returns the query with its leading '?', or an empty string when there is none.
std::string query_of(const std::string& target) {
  auto question = target.find('?');
  return question == std::string::npos ? "" : target.substr(question);
}

}  // namespace

// Never changed after publish; handle takes a shared_ptr copy, so a call keeps the version it
// started with even if a new one is published meanwhile.
struct Gateway::Deployed {
  std::string name;
  std::string function_id;
  std::string size;
  std::int64_t version = 0;
  VersionSource source;
  SizeLimits limits;
  functionspec::FunctionRequirement requirement;
  BrowserAccess browser;
};

struct Gateway::Route {
  explicit Route(std::size_t capacity) : instances(capacity) {}

  // Guards `deployed`; never held while a process starts or stops.
  std::mutex lock;
  std::shared_ptr<const Deployed> deployed;
  InstancePool instances;
  // Calls of this route now past the refusal checks; handle compares it with max_calls_in_flight.
  std::atomic<int> in_flight{0};
};

Gateway::Gateway(Store& store, ServicePaths paths, LogSink& log, GatewayOptions options,
                 CallObserver* observer)
    : store_(store), paths_(std::move(paths)), log_(log), options_(options), observer_(observer) {
  watcher_ = std::thread([this] { watch_idle_workers(); });
}

Gateway::~Gateway() { stop(); }

// Requirements that fail to decode leave a default requirement, while browser access is derived
// from the raw JSON either way.
void Gateway::publish(const ServableVersion& version) {
  functionspec::FunctionRequirement requirement;
  if (!version.requirements_json.empty()) {
    auto decoded = json::decode<functionspec::FunctionRequirement>(version.requirements_json);
    if (decoded) requirement = std::move(*decoded);
  }
  for (const auto& size : version.sizes) {
    auto deployed = std::make_shared<Deployed>();
    deployed->name = version.name;
    deployed->function_id = version.function_id;
    deployed->size = size.size;
    deployed->version = version.version;
    deployed->source = {version.runtime, version.entry_point,
                        paths_.version_folder(version.function_id, version.version)};
    deployed->limits = options_.limits_of(size.size);
    deployed->requirement = requirement;
    deployed->browser = BrowserAccess::of_requirement(version.requirements_json);
    // Each size gets its own route, and the new description replaces the old one; instances are
    // looked up by version, so old-version instances are not handed to new calls.
    auto route = route_of(size.function_id);
    std::lock_guard guard(route->lock);
    route->deployed = std::move(deployed);
  }
}

// Creates the route on first use, with its pool sized to the calls allowed in flight.
std::shared_ptr<Gateway::Route> Gateway::route_of(const std::string& size_function_id) {
  std::lock_guard guard(routes_lock_);
  auto& route = routes_[size_function_id];
  if (!route) route = std::make_shared<Route>(static_cast<std::size_t>(options_.max_calls_in_flight));
  return route;
}

Awaitable<void> Gateway::handle(Exchange& exchange, const std::string& size_function_id,
                                const std::string& function_id, const std::string& path) {
  const Request& request = exchange.request();
  std::shared_ptr<Route> route;
  {
    std::lock_guard guard(routes_lock_);
    auto found = routes_.find(size_function_id);
    if (found != routes_.end()) route = found->second;
  }
  std::shared_ptr<const Deployed> deployed;
  if (route) {
    std::lock_guard guard(route->lock);
    deployed = route->deployed;
  }
  // An address that belongs to another function is answered like an unknown one.
  if (!deployed || deployed->function_id != function_id) {
    bool building = false;
    // The store lookup runs off the thread that serves the connections.
    co_await exchange.run_blocking([&] {
      auto first_build = store_.first_version_building(size_function_id, function_id);
      building = first_build && *first_build;
    });
    Response response;
    if (building) {
      response.set_header("Retry-After", std::to_string(retry_while_building.count()));
      send_error(response, 503, "the function is still being built; call again in a moment");
    } else {
      send_error(response, 404, "no function is deployed at this address");
    }
    log_.line(now_with_milliseconds() + " call " + size_function_id + " " + request.method + " " +
              (path.empty() ? "/" : path) + " " + std::to_string(response.status));
    co_await exchange.send(std::move(response));
    co_return;
  }

  auto started = std::chrono::steady_clock::now();
  bool counted = false;
  // Counts at most once; `count` captures locals by reference, so it is only passed down into code
  // that finishes before handle returns.
  const CountCall count = [&](int status, bool refused) {
    if (counted) return;
    counted = true;
    count_call(size_function_id, *deployed, request, path, status, refused,
               std::chrono::steady_clock::now() - started);
  };
  std::optional<std::string> whole_body;
  std::optional<Response> refusal =
      deployed->browser.answer_pre_check(request, deployed->requirement.request_type);
  if (!refusal) refusal = turn_away(request, *deployed);
  // A declared length is checked before any of the body is read.
  if (!refusal && exchange.declared_body_length() &&
      *exchange.declared_body_length() > options_.max_request_bytes) {
    refusal = Response();
    send_error(*refusal, 413, "request body too large");
  }
  const auto& requirement = deployed->requirement;
  if (!refusal && requirement.input_type && equal_ignoring_ascii_case(*requirement.input_type, "JSON")) {
    // The body is checked whole before the function sees any of it.
    whole_body.emplace();
    for (;;) {
      auto piece = co_await exchange.read_body(options_.max_request_bytes);
      if (!piece) {
        refusal = Response();
        bool too_large = piece.error().message == Exchange::body_too_large;
        send_error(*refusal, too_large ? 413 : 400,
                   too_large ? "request body too large" : piece.error().message);
        // The body was left partly unread, so this connection cannot serve another request.
        exchange.close_connection();
        break;
      }
      if (piece->empty()) break;
      whole_body->append(*piece);
    }
    if (!refusal && !json::check(*whole_body)) {
      refusal = Response();
      send_error(*refusal, 400, "the request body is not valid JSON");
    }
  }
  // Each call is counted before its caller has the whole answer.
  if (refusal) {
    count(refusal->status, true);
    co_await exchange.send(std::move(*refusal));
  } else if (route->in_flight.fetch_add(1) >= options_.max_calls_in_flight) {
    route->in_flight.fetch_sub(1);
    Response busy;
    send_error(busy, 429, "too many calls in flight for this function");
    count(429, true);
    co_await exchange.send(std::move(busy));
  } else {
    co_await forward(exchange, *route, deployed, path, std::move(whole_body), count);
    route->in_flight.fetch_sub(1);
  }
}

std::optional<Response> Gateway::turn_away(const Request& request, const Deployed& deployed) {
  const auto& requirement = deployed.requirement;
  // HEAD is answered wherever GET is.
  std::string_view method = request.method == "HEAD" ? "GET" : std::string_view(request.method);
  Response response;
  // An empty request type accepts every method.
  if (!requirement.request_type.empty() && !equal_ignoring_ascii_case(requirement.request_type, method)) {
    send_error(response, 405, "this function accepts " + requirement.request_type + " requests only");
    return response;
  }
  std::string missing;
  for (const auto& param : requirement.query_params) {
    // Empty entries in query_params are skipped; all missing names are gathered into one message.
    if (param && param->required && !request.query(param->name)) {
      missing += (missing.empty() ? "" : ", ") + param->name;
    }
  }
  if (!missing.empty()) {
    send_error(response, 400, "missing required query parameters: " + missing);
    return response;
  }
  return std::nullopt;
}

void Gateway::count_call(const std::string& size_function_id, const Deployed& deployed,
                         const Request& request, const std::string& path, int status, bool refused,
                         std::chrono::steady_clock::duration took) {
  // The observer hears of every call, refused ones included; only answered calls add to the stored
  // usage.
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
  if (observer_) {
    observer_->call_finished({deployed.function_id, deployed.size, request.method, path, status, nanoseconds,
                              refused, std::chrono::system_clock::now()});
  }
  // Refused calls do not count in the average time of the function's answers.
  if (!refused) {
    std::lock_guard guard(usage_lock_);
    auto& usage = unflushed_usage_[size_function_id];
    usage.size = deployed.size;
    usage.invocations += 1;
    usage.total_nanoseconds += nanoseconds;
  }
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", static_cast<double>(nanoseconds) / 1e6);
  log_.line(now_with_milliseconds() + " call " + deployed.name + " " + deployed.size + " " + request.method +
            " " + (path.empty() ? "/" : path) + " " + std::to_string(status) + " " + duration);
}

Result<std::shared_ptr<WorkerProcess>> Gateway::start_worker(const Deployed& deployed) {
  auto spec = instance_spec(deployed.source, paths_, deployed.limits);
  if (!spec) return spec.error();
  const std::string label = deployed.name + " " + deployed.size;
  auto started = std::chrono::steady_clock::now();
  WorkerProcess::OutputObserver output;
  if (observer_) {
    // The callback holds the observer pointer and a copy of the function id.
    output = [observer = observer_, function_id = deployed.function_id](std::string_view line) {
      observer->function_output(function_id, line);
    };
  }
  auto worker = WorkerProcess::start(*spec, label, log_, options_.start_limit, std::move(output));
  if (!worker) {
    log_.line(now_with_milliseconds() + " worker of " + label + " did not start: " + worker.error().message);
    return worker.error();
  }
  auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", static_cast<double>(took.count()) / 1e3);
  log_.line(now_with_milliseconds() + " cold start " + label + " version " +
            std::to_string(deployed.version) + " (process " + std::to_string((*worker)->pid()) + ", port " +
            std::to_string((*worker)->port()) + ") in " + duration);
  return worker;
}

Awaitable<void> Gateway::forward(Exchange& exchange, Route& route,
                                 const std::shared_ptr<const Deployed>& deployed, const std::string& path,
                                 std::optional<std::string> whole_body, const CountCall& count) {
  const Request& request = exchange.request();
  // An idle instance of this version is taken without blocking; only when none is idle does
  // acquire run, since starting one waits for its process.
  std::shared_ptr<WorkerProcess> instance = route.instances.take_idle(deployed->version);
  if (!instance) {
    Result<std::shared_ptr<WorkerProcess>> acquired = make_error("not started");
    // Starting an instance waits for its process: never on the thread that
    // serves the connections.
    co_await exchange.run_blocking([&] {
      acquired = route.instances.acquire(deployed->version, [&] { return start_worker(*deployed); });
    });
    if (!acquired) {
      Response response;
      // A pool with every instance busy gives 429 and is counted as refused; any other start
      // failure gives 502.
      bool busy = acquired.error().message == InstancePool::all_busy;
      send_error(response, busy ? 429 : 502,
                 busy ? "too many calls in flight for this function" : "the function could not be started");
      count(response.status, busy);
      co_await exchange.send(std::move(response));
      co_return;
    }
    instance = std::move(*acquired);
  }

  RelayedCall call;
  call.method = request.method == "HEAD" ? "GET" : request.method;
  call.target = (path.empty() ? "/" : path) + query_of(request.target);
  for (const auto& field : request.headers) {
    if (!is_hop_header(field.name)) call.headers.add(field.name, field.value);
  }
  // The instance sees its own loopback address as Host; the caller's Host goes on as
  // X-Forwarded-Host.
  call.headers.add("Host", "127.0.0.1:" + std::to_string(instance->port()));
  call.headers.add("X-Forwarded-For", request.remote_address);
  if (auto host = request.header("Host"); !host.empty()) call.headers.add("X-Forwarded-Host", host);
  call.headers.add("X-Forwarded-Proto", "http");
  call.whole_body = std::move(whole_body);
  call.body_limit = options_.max_request_bytes;
  call.deadline = std::chrono::steady_clock::now() + deployed->limits.call_time;
  call.time_limit_text = time_limit_text(deployed->limits.call_time);
  call.max_answer_bytes = options_.max_response_bytes;
  deployed->browser.add_answer_headers(request, call.answer_headers);
  // relay_call reports the final status through this, so answered calls are counted as not
  // refused.
  call.answered = [&count](int status) { count(status, false); };
  auto outcome = co_await relay_call(exchange, *instance, call);
  // An instance that timed out, broke its connection or answered too much is
  // not trusted with another call; the other calls go on in their own.
  route.instances.release(instance, outcome.instance_healthy);
}

// Takes the usage under the lock and clears it, then writes to the store outside the lock so calls
// are not held up by the store.
Status Gateway::flush_usage() {
  std::vector<std::pair<std::string, SizeUsage>> calls;
  {
    std::lock_guard guard(usage_lock_);
    for (auto& entry : unflushed_usage_) calls.emplace_back(entry.first, entry.second);
    unflushed_usage_.clear();
  }
  return store_.add_usage(calls);
}

void Gateway::watch_idle_workers() {
  std::unique_lock guard(watch_lock_);
  // The predicate returns true once stopping_ is set, which ends the loop; after a full interval
  // it returns false and the work runs.
  while (!watch_wakeup_.wait_for(guard, watch_interval, [this] { return stopping_; })) {
    // Unlocked during the work so stop() is not blocked while instances are being stopped.
    guard.unlock();
    if (options_.idle_limit.count() > 0) {
      for (const auto& [size_function_id, route] : all_routes()) {
        if (std::size_t stopped = route->instances.stop_idle(options_.idle_limit); stopped > 0) {
          log_.line(now_with_milliseconds() + " stopped " + std::to_string(stopped) + " idle instance" +
                    (stopped == 1 ? "" : "s") + " of " + size_function_id);
        }
      }
    }
    (void)flush_usage();
    guard.lock();
  }
}

// Returns a copy so callers iterate without holding routes_lock_ while they stop instances or read
// facts.
std::vector<std::pair<std::string, std::shared_ptr<Gateway::Route>>> Gateway::all_routes() {
  std::lock_guard guard(routes_lock_);
  return {routes_.begin(), routes_.end()};
}

void Gateway::stop() {
  {
    std::lock_guard guard(watch_lock_);
    // A second call does nothing, so both stop() and the destructor may call it.
    if (stopping_) return;
    stopping_ = true;
    watch_wakeup_.notify_all();
  }
  // The watcher is joined before the instances are stopped so it cannot stop them at the same
  // time; the last flush then writes usage left since its final pass.
  if (watcher_.joinable()) watcher_.join();
  for (const auto& [size_function_id, route] : all_routes()) route->instances.stop_all();
  (void)flush_usage();
}

std::vector<InstanceSnapshot> Gateway::instances_of(const std::string& function_id) {
  std::vector<InstanceSnapshot> instances;
  for (const auto& [size_function_id, route] : all_routes()) {
    std::shared_ptr<const Deployed> deployed;
    {
      std::lock_guard guard(route->lock);
      deployed = route->deployed;
    }
    // Only routes whose current deployment belongs to this function are listed, one entry per
    // instance of any size.
    if (!deployed || deployed->function_id != function_id) continue;
    for (const auto& facts : route->instances.facts()) {
      instances.push_back({deployed->size, facts.version, facts.pid, facts.started, facts.busy});
    }
  }
  return instances;
}

// Gathers the process ids of every route's instances.
std::vector<int> Gateway::worker_pids() {
  std::vector<int> pids;
  for (const auto& [size_function_id, route] : all_routes()) {
    for (const auto& instance : route->instances.facts()) pids.push_back(instance.pid);
  }
  return pids;
}

}  // namespace rirederud::devservice
