#include "project/templates/git_clone.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "capability/capability.h"

namespace rirederud::project::templates {

namespace {

bool is_http_address(const std::string& address) {
  auto starts_with = [&](std::string_view prefix) {
    return address.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), address.begin(), [](char wanted, char given) {
             return std::tolower(static_cast<unsigned char>(given)) == wanted;
           });
  };
  return starts_with("http://") || starts_with("https://");
}

}  // namespace

Status clone_repository(const std::string& address, const std::filesystem::path& destination,
                        const ProgressSink& progress, const StopRequest& stop_requested,
                        const Environment& environment) {
  auto module = capability::provide(capability::Capability::git);
  if (!module) return module.error();
  const void* http_module = nullptr;
  if (is_http_address(address)) {
    auto http = capability::provide(capability::Capability::http);
    if (!http) return http.error();
    http_module = *http;
  }
  return static_cast<const GitModule*>(*module)->clone(address, destination, progress, stop_requested,
                                                       environment, http_module);
}

}  // namespace rirederud::project::templates
