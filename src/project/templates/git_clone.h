#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/result.h"

namespace rirederud::project::templates {

// Receives the progress text the git server sends, as it arrives.
using ProgressSink = std::function<void(std::string_view)>;
// Asked now and then during the clone; true stops it.
using StopRequest = std::function<bool()>;

// Full, non-bare clone of the repository at `address` (https://, http://,
// file:// or a local path) into `destination`. A clone that fails leaves
// nothing of itself: a destination it made is removed, one that existed empty
// is emptied again. An http(s):// address is reached through the program's
// HTTP client with the settings `environment` gives it, as a service call is
// (proxies, certificate authorities, time limits); the error then names the
// host and the cause.
Status clone_repository(const std::string& address, const std::filesystem::path& destination,
                        const ProgressSink& progress, const StopRequest& stop_requested,
                        const Environment& environment = {});

// The functions the git module (libgit2) provides to the program.
struct GitModule {
  Status (*clone)(const std::string& address, const std::filesystem::path& destination,
                  const ProgressSink& progress, const StopRequest& stop_requested,
                  const Environment& environment,
                  // The HTTP module's functions (service::HttpModule) for an
                  // http(s):// address, else null.
                  const void* http_module);
};

}  // namespace rirederud::project::templates
