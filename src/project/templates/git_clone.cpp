#include "project/templates/git_clone.h"

#include "capability/capability.h"

namespace rirederud::project::templates {

Status clone_repository(const std::string& address, const std::filesystem::path& destination,
                        const ProgressSink& progress, const StopRequest& stop_requested,
                        const TrustedCertificates& trusted) {
  auto module = capability::provide(capability::Capability::git);
  if (!module) return module.error();
  return static_cast<const GitModule*>(*module)->clone(address, destination, progress, stop_requested,
                                                       trusted);
}

}  // namespace rirederud::project::templates
