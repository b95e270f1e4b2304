#include "devservice/server.h"

#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "devservice/seed_library.h"
#include "devservice/service.h"
#include "devservice/store.h"

namespace rirederud::devservice {

namespace {

Result<std::string> make_temporary_database() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rirederud-devservice-XXXXXX").string();
  int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) return make_error("cannot create a temporary database file");
  close(descriptor);
  return pattern;
}

void remove_database_files(const std::string& path) {
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix, ignored);
}

}  // namespace

Result<std::unique_ptr<RunningService>> RunningService::start(const ServiceOptions& options,
                                                              std::ostream& log) {
  std::unique_ptr<RunningService> running(new RunningService());
  std::string database_path = options.database_path;
  if (database_path.empty()) {
    auto temporary = make_temporary_database();
    if (!temporary) return temporary.error();
    database_path = running->temporary_database_ = *temporary;
  }
  auto store = Store::open(database_path, options.ready_after);
  if (!store) return store.error();
  running->store_ = std::make_unique<Store>(std::move(*store));
  for (const auto& key : options.seed_keys) {
    if (auto added = running->store_->add_account(key, "development account"); !added) {
      return with_context("cannot create the seeded account", added.error());
    }
  }
  if (auto seeded = running->store_->seed_library(seed_library_items()); !seeded) {
    return with_context("cannot seed the library", seeded.error());
  }

  running->service_ = std::make_unique<Service>(*running->store_);
  running->server_ = std::make_unique<httplib::Server>();
  running->server_->set_payload_max_length(options.max_upload_bytes);
  running->server_->set_read_timeout(10, 0);
  running->service_->install(*running->server_, log);

  if (options.port == 0) {
    running->port_ = running->server_->bind_to_any_port(options.host);
  } else if (running->server_->bind_to_port(options.host, options.port)) {
    running->port_ = options.port;
  } else {
    running->port_ = -1;
  }
  if (running->port_ <= 0)
    return make_error("cannot listen on " + options.host + " port " + std::to_string(options.port));
  auto listener_ended = std::make_shared<std::atomic<bool>>(false);
  running->listener_ = std::thread([server = running->server_.get(), listener_ended] {
    server->listen_after_bind();
    *listener_ended = true;
  });
  // A stop() that came before the listener is up would be lost and the
  // service would then run forever.
  while (!running->server_->is_running() && !*listener_ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return running;
}

void RunningService::wait() {
  if (listener_.joinable()) listener_.join();
}

void RunningService::stop() {
  if (server_) server_->stop();
}

RunningService::~RunningService() {
  stop();
  wait();
  server_.reset();
  service_.reset();
  store_.reset();
  if (!temporary_database_.empty()) remove_database_files(temporary_database_);
}

}  // namespace rirederud::devservice
