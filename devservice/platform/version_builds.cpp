#include "devservice/platform/version_builds.h"

#include <memory>

#include "devservice/platform/runtimes/runtime.h"
#include "devservice/platform/unpack.h"

namespace rirederud::devservice {

void VersionBuilds::submit(std::int64_t version_id, std::vector<ZipEntry> files) {
  auto shared_files = std::make_shared<std::vector<ZipEntry>>(std::move(files));
  queue_.submit(version_id, [this, version_id, shared_files](const std::atomic<bool>& cancelled) {
    auto version = store_.servable_version(version_id);
    if (!version) return;
    VersionSource source{version->runtime, version->entry_point,
                         paths_.version_folder(version->function_id, version->version)};
    Status built = unpack_files(*shared_files, source.folder);
    shared_files->clear();
    if (built) built = build_version(source, paths_, &cancelled);
    if (cancelled) return;
    if (!built) {
      (void)store_.finish_build(version_id, false, built.error().message, now_text_());
      return;
    }
    if (store_.finish_build(version_id, true, "", now_text_())) publisher_.publish(*version);
  });
}

}  // namespace rirederud::devservice
