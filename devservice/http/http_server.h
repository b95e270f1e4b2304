#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "devservice/http/exchange.h"
#include "devservice/http/http_limits.h"
#include "devservice/http/route.h"
#include "devservice/log/log_sink.h"

namespace rirederud::devservice {

// The service's HTTP/1.1 front: one thread runs every connection as events
// come, so a slow or idle connection holds no thread. Heads past the limits get
// 431; malformed or ambiguous framing gets 400 and the connection closes.
class HttpServer {
 public:
  HttpServer(std::vector<Route> routes, std::vector<StreamRoute> streams, LogSink& log,
             HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens and serves on a thread of its own; the port it listens on.
  Result<int> listen(const std::string& host, int port);
  // Closes every connection and ends the serving thread.
  void stop();
  // Returns once the serving thread has ended.
  void wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rirederud::devservice
