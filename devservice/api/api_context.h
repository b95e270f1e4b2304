#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/result.h"
#include "devservice/http/message.h"
#include "devservice/platform/version_builds.h"
#include "devservice/platform/zip_reader.h"
#include "devservice/state/store.h"

namespace rirederud::devservice {

using ServiceClock = std::function<std::chrono::system_clock::time_point()>;

// What the API's calls work with.
struct ApiContext {
  Store& store;
  VersionBuilds& builds;
  // Writes the calls the gateway counted into the store, so listings are current.
  std::function<Status()> flush_usage;
  // How long a status poll waits for a build still running.
  std::chrono::milliseconds status_hold;
  ServiceClock clock;
  ZipLimits zip_limits;

  std::string now_text() const;
};

// One API call of an account whose key was accepted.
struct ApiCall {
  AccountId account;
  const Request& request;
};

}  // namespace rirederud::devservice
