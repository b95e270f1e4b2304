#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "devservice/build_queue.h"
#include "devservice/gateway.h"
#include "devservice/log_sink.h"
#include "devservice/runtimes.h"
#include "devservice/store.h"
#include "devservice/zip_reader.h"

namespace httplib {
class Server;
}

namespace rirederud::devservice {

using ServiceClock = std::function<std::chrono::system_clock::time_point()>;

// The API the program talks to: ten calls under /core-service/v1 and
// /auth-service/v1, every one of them checked against the caller's API key;
// and the deployed functions, called under their endpoints.
class Service {
 public:
  Service(
      Store& store, Gateway& gateway, BuildQueue& builds, ServicePaths paths,
      std::chrono::milliseconds status_hold,
      ServiceClock clock = [] { return std::chrono::system_clock::now(); })
      : store_(store),
        gateway_(gateway),
        builds_(builds),
        paths_(std::move(paths)),
        status_hold_(status_hold),
        clock_(std::move(clock)) {}

  // Registers every route, the JSON error bodies for unmatched or malformed
  // requests and the one-line request log written to `log`.
  void install(httplib::Server& server, LogSink& log);

 private:
  std::string now_text() const;
  // Unpacks and builds an accepted version in the background; a version that
  // builds serves its sizes from then on.
  void build_in_background(std::int64_t version_id, std::vector<ZipEntry> files);

  Store& store_;
  Gateway& gateway_;
  BuildQueue& builds_;
  ServicePaths paths_;
  std::chrono::milliseconds status_hold_;
  ServiceClock clock_;
  ZipLimits zip_limits_;
};

// A point in time as RFC 3339 text in UTC with whole seconds.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

}  // namespace rirederud::devservice
