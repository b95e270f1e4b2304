/*
 * Runs each accepted version's unpack and build on the build queue, records the outcome in the
 * store, publishes versions that built and prunes older version folders.
 */
#include "devservice/platform/version_builds.h"

#include <charconv>
#include <memory>

#include "devservice/platform/runtimes/runtime.h"
#include "devservice/platform/unpack.h"

namespace rirederud::devservice {

namespace {

// Only the version serving and the one before it are kept on disk.
void remove_versions_before(const std::filesystem::path& function_folder, std::int64_t oldest_kept) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(function_folder, error)) {
    const std::string name = entry.path().filename().string();
    std::int64_t version = 0;
    // Only names like v12 parse fully; others, such as v3.unpacking, fail the end check and are
    // left alone.
    auto [end, status] = std::from_chars(name.data() + 1, name.data() + name.size(), version);
    if (name.starts_with("v") && status == std::errc{} && end == name.data() + name.size() &&
        version < oldest_kept) {
      std::filesystem::remove_all(entry.path(), error);
    }
  }
}

}  // namespace

void VersionBuilds::submit(std::int64_t version_id, std::vector<ZipEntry> files) {
  // Shared so the queued job can be copied while the files are held once.
  auto shared_files = std::make_shared<std::vector<ZipEntry>>(std::move(files));
  queue_.submit(version_id, [this, version_id, shared_files](const std::atomic<bool>& cancelled) {
    auto version = store_.servable_version(version_id);
    // A version that is no longer servable is skipped without recording anything.
    if (!version) return;
    VersionSource source{version->runtime, version->entry_point,
                         paths_.version_folder(version->function_id, version->version)};
    BuildReport report{unpack_files(*shared_files, source.folder), ""};
    shared_files->clear();
    if (report.status) {
      report = build_version(source, paths_, &cancelled);
    } else {
      report.log = report.status.error().message;
    }
    // A cancelled build records nothing and leaves its folder.
    if (cancelled) return;
    if (!report.status) {
      (void)store_.finish_build(version_id, false, report.log, now_text_());
      // A version that did not build never serves; its words are in the store.
      std::error_code ignored;
      std::filesystem::remove_all(source.folder, ignored);
      return;
    }
    if (store_.finish_build(version_id, true, report.log, now_text_())) {
      publisher_.publish(*version);
      // Keeps this version and the one before: publishing v5 removes v3 and older.
      remove_versions_before(source.folder.parent_path(), version->version - 1);
    }
  });
}

}  // namespace rirederud::devservice
