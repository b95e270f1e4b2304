#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "devservice/http/exchange.h"
#include "devservice/http/route.h"
#include "devservice/log/log_sink.h"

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

  // Defined beside the connections it serves.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace rirederud::devservice
