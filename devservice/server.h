#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "core/result.h"
#include "devservice/options.h"

namespace rirederud::devservice {

class Store;
class Gateway;
class VersionBuilds;
class LogSink;
class HttpServer;
class FunctionActivity;
class ConsoleSessions;
struct ApiContext;
struct ConsoleContext;

// The development service listening on loopback on its own thread, with its
// database open. A temporary database is removed when the service goes away.
class RunningService {
 public:
  static Result<std::unique_ptr<RunningService>> start(const ServiceOptions& options, std::ostream& log);
  ~RunningService();
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  int port() const { return port_; }
  Gateway& gateway() { return *gateway_; }
  Store& store() { return *store_; }
  // The calls and log lines of the functions, as the console shows them.
  FunctionActivity& activity() { return *activity_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Blocks until stop() is called from elsewhere.
  void wait();
  void stop();

 private:
  RunningService() = default;

  std::unique_ptr<LogSink> log_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<FunctionActivity> activity_;
  std::unique_ptr<ConsoleSessions> sessions_;
  std::unique_ptr<ConsoleContext> console_;
  std::unique_ptr<Gateway> gateway_;
  std::unique_ptr<VersionBuilds> builds_;
  std::unique_ptr<ApiContext> api_;
  std::unique_ptr<HttpServer> server_;
  std::string temporary_database_;
  std::string temporary_state_;
  int port_ = 0;
};

}  // namespace rirederud::devservice
