#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "devservice/child_process.h"

namespace rirederud::devservice {

// Where the service keeps what it makes (unpacked versions, build caches) and
// where its adapters, which host an entry point in a worker, are.
struct ServicePaths {
  std::filesystem::path state;
  std::filesystem::path adapters;

  std::filesystem::path version_folder(const std::string& function_id, std::int64_t version) const {
    return state / "functions" / function_id / ("v" + std::to_string(version));
  }
};

enum class RuntimeFamily { python, node, go, other };

RuntimeFamily runtime_family(std::string_view runtime);

// What a size allows one worker and one call.
struct SizeLimits {
  std::size_t memory_bytes = 0;
  std::chrono::milliseconds call_time{0};
};

SizeLimits limits_of_size(std::string_view size);

struct VersionSource {
  std::string runtime;
  std::string entry_point;
  std::filesystem::path folder;
};

// Builds an unpacked version in its folder by the rules of its runtime family.
// The error carries what the failing step printed (its last lines, with the
// folder's path left out) under a line naming the step.
Status build_version(const VersionSource& source, const ServicePaths& paths,
                     const std::atomic<bool>* cancelled = nullptr);

// How to start a worker serving a built version with a size's limits. The
// worker writes its loopback port on descriptor 3.
Result<ChildSpec> worker_spec(const VersionSource& source, const ServicePaths& paths,
                              const SizeLimits& limits);

// The adapters folder: beside an installed executable, or in the build tree.
std::filesystem::path find_adapters(const std::filesystem::path& executable);

}  // namespace rirederud::devservice
