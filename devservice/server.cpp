/*
 * Starts the whole development service and owns its parts. start() makes a temporary database or
 * state folder when none is given. It then opens the store, seeds accounts and the library, closes
 * builds left from an earlier run, and publishes versions whose folders still exist. Next it wires
 * the API and console contexts to the gateway and builds, and finally listens. The parts hold
 * references to one another, so the destructor stops the server and the background work first,
 * then releases the parts so that nothing outlives what it uses, and finally deletes any temporary
 * files.
 */
#include "devservice/server.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/timestamps.h"
#include "devservice/api/api_context.h"
#include "devservice/console/console_context.h"
#include "devservice/http/http_server.h"
#include "devservice/log/log_sink.h"
#include "devservice/platform/gateway.h"
#include "devservice/platform/sandbox.h"
#include "devservice/platform/version_builds.h"
#include "devservice/routes.h"
#include "devservice/state/private_files.h"
#include "devservice/state/seed_library.h"
#include "devservice/state/store.h"

namespace rirederud::devservice {

namespace {

// mkstemp creates an empty file with a unique name, which is closed at once; the store later opens
// it by path.
Result<std::string> make_temporary_database() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rirederud-devservice-XXXXXX").string();
  int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) return make_error("cannot create a temporary database file");
  close(descriptor);
  return pattern;
}

Result<std::string> make_temporary_folder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "rirederud-devservice-state-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return make_error("cannot create a temporary state folder");
  return pattern;
}

std::filesystem::path executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // When /proc/self/exe cannot be read, a bare name is used instead, so find_adapters then looks
  // relative to the current folder.
  return error ? std::filesystem::path("rirederud-devservice") : path;
}

// Removes the database file and any side files named by these suffixes. Errors are ignored,
// including those for files that are absent.
void remove_database_files(const std::string& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ignored);
}

}  // namespace

Result<std::unique_ptr<RunningService>> RunningService::start(const ServiceOptions& options,
                                                              std::ostream& log) {
  // Any early return destroys running, and its destructor removes the temporary database or folder
  // made so far.
  std::unique_ptr<RunningService> running(new RunningService());
  std::string database_path = options.database_path;
  if (database_path.empty()) {
    auto temporary = make_temporary_database();
    if (!temporary) return temporary.error();
    database_path = running->temporary_database_ = *temporary;
  }
  std::string state_directory = options.state_directory;
  if (state_directory.empty()) {
    auto temporary = make_temporary_folder();
    if (!temporary) return temporary.error();
    state_directory = running->temporary_state_ = *temporary;
  }
  PermissionWarnings warnings;
  if (auto private_folder = make_private_folder(state_directory, warnings); !private_folder) {
    return private_folder.error();
  }
  // Only a database path the caller supplied is checked for private permissions. A temporary one
  // was just created by mkstemp, which makes it readable by its owner only.
  if (running->temporary_database_.empty()) {
    if (auto private_database = make_private_database(database_path, warnings); !private_database) {
      return private_database.error();
    }
  }
  for (const auto& warning : warnings) log << "rirederud-devservice: warning: " << warning << '\n';
  const char* search_path = std::getenv("PATH");
  // Without PATH, the sandbox search falls back to /usr/bin and /bin.
  auto sandbox = choose_sandbox(options.sandbox, search_path ? search_path : "/usr/bin:/bin");
  if (!sandbox) return sandbox.error();
  log << "rirederud-devservice: " << sandbox->description << '\n';
  ServicePaths paths{std::filesystem::absolute(state_directory),
                     options.adapters_directory.empty() ? find_adapters(executable_path())
                                                        : std::filesystem::path(options.adapters_directory),
                     sandbox->program};

  auto store = Store::open(database_path, options.ready_after);
  if (!store) return store.error();
  running->store_ = std::make_unique<Store>(std::move(*store));
  // Each seed key becomes its own account, and any failure stops the start.
  for (const auto& key : options.seed_keys) {
    if (auto added = running->store_->add_account(key, "development account"); !added) {
      return with_context("cannot create the seeded account", added.error());
    }
  }
  if (auto seeded = running->store_->seed_library(seed_library_items()); !seeded) {
    return with_context("cannot seed the library", seeded.error());
  }

  // Builds still unfinished in the database cannot have a live job after a restart, so they are
  // closed with the current time.
  if (auto failed = running->store_->fail_unfinished_builds(rfc3339_utc(std::chrono::system_clock::now()));
      !failed) {
    return with_context("cannot close the builds of the last run", failed.error());
  }

  running->log_ = std::make_unique<LogSink>(log);
  running->activity_ = std::make_unique<FunctionActivity>();
  // A function's callers may send as much as an upload holds.
  GatewayOptions gateway_options = options.instances;
  // This overrides the instance options, so a function call may carry a body as large as an
  // upload.
  gateway_options.max_request_bytes = options.max_upload_bytes;
  running->gateway_ = std::make_unique<Gateway>(*running->store_, paths, *running->log_, gateway_options,
                                                running->activity_.get());
  auto serving = running->store_->serving_versions();
  if (!serving) return with_context("cannot read the deployed functions", serving.error());
  // Versions whose folders are gone stay unpublished, so no call is routed to a worker without its
  // files. An error from exists also counts as absent.
  for (const auto& version : *serving) {
    std::error_code missing;
    if (std::filesystem::exists(paths.version_folder(version.function_id, version.version), missing)) {
      running->gateway_->publish(version);
    }
  }
  // One clock serves the builds, the API and the console, so their timestamps agree.
  const ServiceClock clock = [] { return std::chrono::system_clock::now(); };
  running->builds_ = std::make_unique<VersionBuilds>(*running->store_, *running->gateway_, paths,
                                                     [clock] { return rfc3339_utc(clock()); });
  running->api_ = std::make_unique<ApiContext>(
      ApiContext{*running->store_,
                 *running->builds_,
                 [gateway = running->gateway_.get()] { return gateway->flush_usage(); },
                 options.status_hold,
                 clock,
                 {}});
  running->sessions_ = std::make_unique<ConsoleSessions>();
  // The base_url lambda holds a raw pointer to the service. This works because the destructor
  // releases the console context before the service itself is freed.
  running->console_ = std::make_unique<ConsoleContext>(
      ConsoleContext{*running->store_, *running->gateway_, *running->activity_, *running->sessions_, clock,
                     [service = running.get()] { return service->base_url(); }});
  auto routes =
      service_routes(*running->api_, *running->gateway_, *running->console_, options.max_upload_bytes);
  running->server_ =
      std::make_unique<HttpServer>(std::move(routes.routes), std::move(routes.streams), *running->log_);
  auto port = running->server_->listen(options.host, options.port);
  if (!port) {
    return make_error("cannot listen on " + options.host + " port " + std::to_string(options.port) + ": " +
                      port.error().message);
  }
  running->port_ = *port;
  return running;
}

void RunningService::wait() {
  // server_ is null when start failed before creating it. These checks keep wait() and stop()
  // usable from the destructor of a half-built service.
  if (server_) server_->wait();
}

void RunningService::stop() {
  if (server_) server_->stop();
}

RunningService::~RunningService() {
  stop();
  wait();
  // Builds and instances end before the state their jobs use.
  if (builds_) builds_->stop();
  if (gateway_) gateway_->stop();
  // The server is released first, so no request reaches a context that is being released. The
  // store is released last, because every other part refers to it.
  server_.reset();
  api_.reset();
  console_.reset();
  sessions_.reset();
  builds_.reset();
  gateway_.reset();
  activity_.reset();
  store_.reset();
  // Only files this service created are removed; a database or state folder supplied by the caller
  // is kept.
  if (!temporary_database_.empty()) remove_database_files(temporary_database_);
  if (!temporary_state_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temporary_state_, ignored);
  }
}

}  // namespace rirederud::devservice
