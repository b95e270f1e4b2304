// The git module: template repositories cloned with libgit2.
#include <git2.h>

#include <system_error>

#include "capability/module_entry.h"
#include "capability/module_settings.h"
#include "project/templates/git_clone.h"

namespace rirederud::project::templates {

namespace {

// libgit2 counts its users; holding one reference for the length of a clone
// initialises it only when a clone is actually made.
class LibraryUse {
 public:
  LibraryUse() : initialised_(git_libgit2_init() > 0) {}
  ~LibraryUse() {
    if (initialised_) git_libgit2_shutdown();
  }
  LibraryUse(const LibraryUse&) = delete;
  LibraryUse& operator=(const LibraryUse&) = delete;
  bool initialised() const { return initialised_; }

 private:
  bool initialised_;
};

struct CloneCallbacks {
  const ProgressSink* progress;
  const StopRequest* stop_requested;

  bool stopping() const { return *stop_requested && (*stop_requested)(); }
};

int on_sideband_text(const char* text, int length, void* payload) {
  auto* callbacks = static_cast<CloneCallbacks*>(payload);
  if (*callbacks->progress && length > 0)
    (*callbacks->progress)(std::string_view(text, static_cast<size_t>(length)));
  return callbacks->stopping() ? GIT_EUSER : 0;
}

int on_transfer_progress(const git_indexer_progress*, void* payload) {
  return static_cast<CloneCallbacks*>(payload)->stopping() ? GIT_EUSER : 0;
}

int on_pack_progress(int, uint32_t, uint32_t, void* payload) {
  return static_cast<CloneCallbacks*>(payload)->stopping() ? GIT_EUSER : 0;
}

int on_checkout_notify(git_checkout_notify_t, const char*, const git_diff_file*, const git_diff_file*,
                       const git_diff_file*, void* payload) {
  return static_cast<CloneCallbacks*>(payload)->stopping() ? GIT_EUSER : 0;
}

std::string last_library_error(int code) {
  const git_error* error = git_error_last();
  if (code == GIT_EUSER) return "interrupted";
  if (error != nullptr && error->message != nullptr) return error->message;
  return "unknown error " + std::to_string(code);
}

enum class DestinationState { missing, empty, holds_entries };

DestinationState examine(const std::filesystem::path& destination) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(destination, error)))
    return DestinationState::missing;
  if (std::filesystem::is_directory(destination, error) && std::filesystem::is_empty(destination, error) &&
      !error) {
    return DestinationState::empty;
  }
  return DestinationState::holds_entries;
}

void undo_partial_clone(const std::filesystem::path& destination, DestinationState before) {
  std::error_code ignored;
  if (before == DestinationState::missing) {
    std::filesystem::remove_all(destination, ignored);
  } else if (before == DestinationState::empty) {
    for (const auto& entry : std::filesystem::directory_iterator(destination, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
}

Status clone_with_libgit2(const std::string& address, const std::filesystem::path& destination,
                          const ProgressSink& progress, const StopRequest& stop_requested,
                          const TrustedCertificates& trusted) {
  LibraryUse library;
  if (!library.initialised()) return make_error("failed to initialise git: " + last_library_error(0));
  // A library-wide setting, but it lives only as long as this clone's use of
  // the library.
  if (trusted.named()) {
    int code = git_libgit2_opts(GIT_OPT_SET_SSL_CERT_LOCATIONS,
                                trusted.file.empty() ? nullptr : trusted.file.c_str(),
                                trusted.directory.empty() ? nullptr : trusted.directory.c_str());
    if (code != 0)
      return make_error("cannot use the named certificate authorities: " + last_library_error(code));
  }

  DestinationState before = examine(destination);
  if (before == DestinationState::holds_entries) {
    return make_error("destination path " + destination.string() +
                      " already exists and is not an empty directory");
  }

  CloneCallbacks callbacks{&progress, &stop_requested};
  git_clone_options options;
  git_clone_options_init(&options, GIT_CLONE_OPTIONS_VERSION);
  options.fetch_opts.callbacks.sideband_progress = on_sideband_text;
  options.fetch_opts.callbacks.transfer_progress = on_transfer_progress;
  options.fetch_opts.callbacks.pack_progress = on_pack_progress;
  options.fetch_opts.callbacks.payload = &callbacks;
  options.fetch_opts.download_tags = GIT_REMOTE_DOWNLOAD_TAGS_ALL;
  options.checkout_opts.notify_flags = GIT_CHECKOUT_NOTIFY_ALL;
  options.checkout_opts.notify_cb = on_checkout_notify;
  options.checkout_opts.notify_payload = &callbacks;
  // A local repository would otherwise be copied whole with no callback along
  // the way, so an interrupt would wait for the copy to end; fetching it like
  // a remote one asks the callbacks as it goes.
  options.local = GIT_CLONE_NO_LOCAL;

  git_repository* repository = nullptr;
  int code = git_clone(&repository, address.c_str(), destination.c_str(), &options);
  if (code == 0) {
    git_repository_free(repository);
    return {};
  }
  Error error = make_error("failed to clone " + address + ": " + last_library_error(code));
  undo_partial_clone(destination, before);
  return error;
}

}  // namespace
}  // namespace rirederud::project::templates

RIREDERUD_MODULE_ENTRY(rirederud_git_module) {
  static constexpr rirederud::project::templates::GitModule functions{
      &rirederud::project::templates::clone_with_libgit2};
  static constexpr rirederud::capability::ModuleEntry entry{rirederud::capability::interface_stamp,
                                                            &functions};
  return &entry;
}
