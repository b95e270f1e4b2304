#include <cstdlib>
#include <optional>

#include "core/file_io.h"
#include "devservice/platform/runtimes/build_steps.h"
#include "devservice/platform/runtimes/runtime_entries.h"
#include "json/record.h"

namespace rirederud::devservice {

namespace {

constexpr std::string_view adapter_file = "node_adapter.js";

// The part of package.json that decides whether anything is installed.
struct PackageManifest {
  std::optional<json::RawValue> dependencies;
  static constexpr auto json_fields() {
    return std::tuple{json::field("dependencies", &PackageManifest::dependencies)};
  }
};

Result<bool> has_dependencies(const std::filesystem::path& manifest_path) {
  auto manifest_text = read_file(manifest_path);
  if (!manifest_text) return with_context("cannot read package.json", manifest_text.error());
  auto manifest = json::decode<PackageManifest>(*manifest_text);
  if (!manifest) return make_error("package.json is not valid: " + manifest.error().message);
  std::string dependencies = manifest->dependencies ? manifest->dependencies->text : "";
  std::erase_if(dependencies, [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; });
  return !dependencies.empty() && dependencies != "{}" && dependencies != "null";
}

// npm reaches the registry through the proxy the service was started with.
std::map<std::string, std::string> proxy_environment() {
  std::map<std::string, std::string> proxies;
  for (const char* name :
       {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) {
    if (const char* value = std::getenv(name)) proxies[name] = value;
  }
  return proxies;
}

Status build(BuildSteps& steps) {
  for (const auto& file : steps.files_ending(".js")) {
    if (auto checked = steps.run("checking " + file, {"node", "--check", file}); !checked) return checked;
  }
  auto manifest_path = steps.source().folder / "package.json";
  if (std::filesystem::exists(manifest_path)) {
    auto dependencies = has_dependencies(manifest_path);
    if (!dependencies) return dependencies.error();
    if (*dependencies) {
      if (auto installed = steps.run("installing the dependencies of package.json",
                                     {"npm", "install", "--omit=dev", "--ignore-scripts", "--no-audit",
                                      "--no-fund", "--no-progress"},
                                     proxy_environment());
          !installed) {
        return installed;
      }
    }
  }
  return steps.run("checking the entry point", {"node", steps.adapter(adapter_file).string(), "--check", ".",
                                                steps.source().entry_point});
}

void prepare_instance(ChildSpec& spec, const VersionSource& source, const std::filesystem::path& adapter,
                      const SizeLimits& limits) {
  const std::string heap_mebibytes = std::to_string(limits.memory_bytes * 3 / 4 / mebibyte);
  spec.argv = {
      "node", "--max-old-space-size=" + heap_mebibytes, adapter.string(), "--serve", ".", source.entry_point};
}

}  // namespace

const Runtime node_runtime{"nodejs", adapter_file, build, prepare_instance};

}  // namespace rirederud::devservice
