// The git module: template repositories cloned with libgit2.
#include <git2.h>

#include <memory>
#include <optional>
#include <system_error>

#include "capability/module_entry.h"
#include "capability/module_settings.h"
#include "core/trusted_certificates.h"
#include "modules/git/http_subtransport.h"
#include "modules/git/stoppable_child.h"
#include "project/templates/git_clone.h"
#include "service/http_client.h"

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

int on_sideband_text(const char* text, int length, void* payload) {
  const auto* parent = static_cast<const ParentChannel*>(payload);
  if (length <= 0) return 0;
  return parent->send_text(std::string_view(text, static_cast<size_t>(length))) ? 0 : GIT_EUSER;
}

std::string last_library_error(int code) {
  const git_error* error = git_error_last();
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

// What an http(s):// clone needs from the program, gathered before the child
// starts so that an unreadable authority fails at once.
struct HttpAccess {
  const service::HttpModule* module = nullptr;
  TrustedCertificates trusted;
};

Result<HttpAccess> http_access(const void* http_module, const Environment& environment) {
  if (http_module == nullptr) return HttpAccess{};
  auto trusted = trusted_certificates_from(environment);
  if (!trusted) return trusted.error();
  return HttpAccess{static_cast<const service::HttpModule*>(http_module), *trusted};
}

// Runs in the child process that run_in_stoppable_child starts, so libgit2 is
// only ever set up there.
Status clone_here(const std::string& address, const std::filesystem::path& destination,
                  const ParentChannel& parent, const Environment& environment, const HttpAccess& http) {
  LibraryUse library;
  if (!library.initialised()) return make_error("failed to initialise git: " + last_library_error(0));
  std::unique_ptr<service::HttpConnection> connection;
  std::optional<HttpTransportRegistration> transport;
  if (http.module != nullptr) {
    connection = http.module->open(environment, service::HttpClientSettings{}, http.trusted);
    transport.emplace(*connection);
    if (!transport->outcome()) return transport->outcome();
  }

  ParentChannel channel = parent;
  git_clone_options options;
  git_clone_options_init(&options, GIT_CLONE_OPTIONS_VERSION);
  options.fetch_opts.callbacks.sideband_progress = on_sideband_text;
  options.fetch_opts.callbacks.payload = &channel;
  options.fetch_opts.download_tags = GIT_REMOTE_DOWNLOAD_TAGS_ALL;

  git_repository* repository = nullptr;
  int code = git_clone(&repository, address.c_str(), destination.c_str(), &options);
  if (code != 0) return make_error(last_library_error(code));
  git_repository_free(repository);
  return {};
}

// libgit2 gives no way out of some long steps (packing a local repository,
// writing the checked-out files), so the clone runs in a child process that
// an interrupt can end at any moment.
Status clone_with_libgit2(const std::string& address, const std::filesystem::path& destination,
                          const ProgressSink& progress, const StopRequest& stop_requested,
                          const Environment& environment, const void* http_module) {
  auto http = http_access(http_module, environment);
  if (!http) return make_error("failed to clone " + address + ": " + http.error().message);
  DestinationState before = examine(destination);
  if (before == DestinationState::holds_entries) {
    return make_error("destination path " + destination.string() +
                      " already exists and is not an empty directory");
  }
  Status cloned = run_in_stoppable_child(
      [&](const ParentChannel& parent) {
        return clone_here(address, destination, parent, environment, *http);
      },
      progress, stop_requested);
  if (cloned) return {};
  undo_partial_clone(destination, before);
  return make_error("failed to clone " + address + ": " + cloned.error().message);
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
