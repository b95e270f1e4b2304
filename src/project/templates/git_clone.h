#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/trusted_certificates.h"

namespace rirederud::project::templates {

// Receives the progress text the git server sends, as it arrives.
using ProgressSink = std::function<void(std::string_view)>;
// Asked now and then during the clone; true stops it.
using StopRequest = std::function<bool()>;

// Full, non-bare clone of the repository at `address` (https://, file:// or a
// local path) into `destination`. A clone that fails leaves nothing of itself:
// a destination it made is removed, one that existed empty is emptied again.
// Named certificate authorities replace the system's for an https:// address.
Status clone_repository(const std::string& address, const std::filesystem::path& destination,
                        const ProgressSink& progress, const StopRequest& stop_requested,
                        const TrustedCertificates& trusted = {});

// The functions the git module (libgit2) provides to the program.
struct GitModule {
  Status (*clone)(const std::string& address, const std::filesystem::path& destination,
                  const ProgressSink& progress, const StopRequest& stop_requested,
                  const TrustedCertificates& trusted);
};

}  // namespace rirederud::project::templates
