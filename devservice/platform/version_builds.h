#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devservice/platform/build_queue.h"
#include "devservice/platform/service_paths.h"
#include "devservice/platform/version_publisher.h"
#include "devservice/platform/zip_reader.h"
#include "devservice/state/store.h"

namespace rirederud::devservice {

// Unpacks and builds accepted versions in the background, records how each
// build ended and hands the versions that built to the publisher.
class VersionBuilds {
 public:
  using NowText = std::function<std::string()>;

  VersionBuilds(Store& store, VersionPublisher& publisher, ServicePaths paths, NowText now_text)
      : store_(store), publisher_(publisher), paths_(std::move(paths)), now_text_(std::move(now_text)) {}

  void submit(std::int64_t version_id, std::vector<ZipEntry> files);
  // True when the version's build is not (or no longer) pending.
  bool wait_until_done(std::int64_t version_id, std::chrono::milliseconds limit) {
    return queue_.wait_until_done(version_id, limit);
  }
  // Cancels the running builds and drops the queued ones.
  void stop() { queue_.stop(); }

 private:
  Store& store_;
  VersionPublisher& publisher_;
  ServicePaths paths_;
  NowText now_text_;
  BuildQueue queue_;
};

}  // namespace rirederud::devservice
