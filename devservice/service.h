#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "devservice/store.h"
#include "devservice/zip_reader.h"

namespace httplib {
class Server;
}

namespace rirederud::devservice {

using ServiceClock = std::function<std::chrono::system_clock::time_point()>;

// The API the program talks to: ten calls under /core-service/v1 and
// /auth-service/v1, every one of them checked against the caller's API key.
class Service {
 public:
  Service(
      Store& store, ServiceClock clock = [] { return std::chrono::system_clock::now(); })
      : store_(store), clock_(std::move(clock)) {}

  // Registers every route, the JSON error bodies for unmatched or malformed
  // requests and the one-line request log written to `log`.
  void install(httplib::Server& server, std::ostream& log);

 private:
  std::string now_text() const;

  Store& store_;
  ServiceClock clock_;
  ZipLimits zip_limits_;
};

// A point in time as RFC 3339 text in UTC with whole seconds.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

}  // namespace rirederud::devservice
