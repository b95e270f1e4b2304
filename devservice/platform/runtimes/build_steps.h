#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/result.h"
#include "devservice/platform/runtimes/runtime.h"
#include "devservice/platform/service_paths.h"

namespace rirederud::devservice {

// The steps of one version's build: each runs a toolchain program in the
// version's folder with the build environment and limits, for at most its own
// time, and a failure says which step failed and what it printed.
class BuildSteps {
 public:
  BuildSteps(const VersionSource& source, const ServicePaths& paths, const Toolchain& toolchain,
             const std::atomic<bool>* cancelled);

  Status run(const std::string& what, std::vector<std::string> argv, std::chrono::milliseconds time_limit,
             const std::map<std::string, std::string>& extra_env = {});
  // The files under the folder with this extension, sorted, skipping node_modules.
  std::vector<std::string> files_ending(const std::string& extension) const;

  const VersionSource& source() const { return source_; }
  const ServicePaths& paths() const { return paths_; }
  std::filesystem::path adapter(std::string_view name) const { return paths_.adapters / name; }

 private:
  const VersionSource& source_;
  const ServicePaths& paths_;
  const Toolchain& toolchain_;
  const std::atomic<bool>* cancelled_;
  std::map<std::string, std::string> env_;
};

}  // namespace rirederud::devservice
