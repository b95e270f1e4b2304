/*
 * Defines the Node.js runtime entry. The build syntax-checks every .js file outside node_modules,
 * runs npm install only when package.json declares non-empty dependencies, and then has the
 * adapter load the entry point to check it. Instances run the adapter in serve mode with a heap
 * cap. A failed install gets npm's one-line verdict appended. npm receives only the proxy
 * variables the service itself was started with.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/file_io.h"
#include "devservice/platform/runtimes/build_steps.h"
#include "devservice/platform/runtimes/npm_errors.h"
#include "devservice/platform/runtimes/runtime_entries.h"
#include "json/record.h"

namespace rirederud::devservice {

namespace {

constexpr std::string_view adapter_file = "node_adapter.js";
constexpr auto check_time_limit = std::chrono::minutes(1);
constexpr auto install_time_limit = std::chrono::minutes(5);

// The part of package.json that decides whether anything is installed.
struct PackageManifest {
  // The value is kept as raw JSON text, so emptiness can be tested whatever shape the value has.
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
  // Whitespace is removed so that "{ }" spread over lines counts as empty. An absent field, {} and
  // null all mean there is nothing to install.
  std::erase_if(dependencies, [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; });
  return !dependencies.empty() && dependencies != "{}" && dependencies != "null";
}

// npm reaches the registry through the proxy the service was started with.
std::map<std::string, std::string> proxy_environment() {
  std::map<std::string, std::string> proxies;
  for (const char* name :
       {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) {
    // Unset variables are left out, so only proxies the service actually has reach the install
    // step.
    if (const char* value = std::getenv(name)) proxies[name] = value;
  }
  return proxies;
}

Result<Toolchain> find_toolchain(const ToolchainSearch& search) {
  auto found = search.locate("node");
  if (found.empty()) return make_error("node is not on the service's search path");
  // node prints its executable path and its version on two lines, for example /usr/bin/node and
  // 20.11.0.
  auto said = search.output_of(found, {"-p", "process.execPath + '\\n' + process.versions.node"});
  if (!said) return said.error();
  const std::string program = said->substr(0, said->find('\n'));
  std::string version = said->substr(std::min(said->size(), program.size() + 1));
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  if (program.empty() || program.front() != '/' || version.empty()) {
    return make_error(found.string() + " did not say where it is installed");
  }
  Toolchain toolchain;
  toolchain.version = version;
  toolchain.programs["node"] = program;
  toolchain.folders = installation_folders(prefix_of_program(program));
  toolchain.description = "Node.js " + version + " (" + program + ")";
  // npm is needed only by functions with dependencies; its build step says
  // when it is missing.
  if (auto npm = search.locate("npm"); !npm.empty()) {
    toolchain.programs["npm"] = npm;
    // npm may belong to another installation. Its folders are appended only when they are not
    // already listed, so the list has no duplicates.
    for (auto& folder : installation_folders(prefix_of_program(npm))) {
      if (std::find(toolchain.folders.begin(), toolchain.folders.end(), folder) == toolchain.folders.end())
        toolchain.folders.push_back(folder);
    }
    // A failing npm --version only leaves the npm version out of the description.
    if (auto npm_version = search.output_of(npm, {"--version"}); npm_version) {
      toolchain.description += ", npm " + npm_version->substr(0, npm_version->find('\n'));
    }
  }
  return toolchain;
}

std::string wanted_version(std::string_view runtime_name) {
  return std::string(runtime_version_digits(runtime_name));
}

Status build(BuildSteps& steps) {
  // Each file is checked by a separate node --check step with its own one-minute limit, and the
  // first failure stops the build.
  for (const auto& file : steps.files_ending(".js")) {
    if (auto checked = steps.run("checking " + file, {"node", "--check", file}, check_time_limit); !checked)
      return checked;
  }
  auto manifest_path = steps.source().folder / "package.json";
  if (std::filesystem::exists(manifest_path)) {
    auto dependencies = has_dependencies(manifest_path);
    if (!dependencies) return dependencies.error();
    if (*dependencies) {
      // The flags skip dev dependencies, lifecycle scripts, the audit, funding notices and
      // progress output. The proxy variables are added for this step only.
      if (auto installed = steps.run("installing the dependencies of package.json",
                                     {"npm", "install", "--omit=dev", "--ignore-scripts", "--no-audit",
                                      "--no-fund", "--no-progress"},
                                     install_time_limit, proxy_environment());
          !installed) {
        // The error loses npm's log-file line and gains a one-line verdict.
        return with_npm_verdict(installed.error());
      }
    }
  }
  // The entry-point check runs last, after any install, so the adapter loads the entry from the
  // version folder with its dependencies in place.
  return steps.run("checking the entry point",
                   {"node", steps.adapter(adapter_file).string(), "--check", ".", steps.source().entry_point},
                   check_time_limit);
}

void prepare_instance(ChildSpec& spec, const VersionSource& source, const std::filesystem::path& adapter,
                      const SizeLimits& limits) {
  // The V8 old-space cap is three quarters of instance memory, in MiB. For example, 1024 MiB gives
  // --max-old-space-size=768.
  const std::string heap_mebibytes = std::to_string(limits.memory_bytes * 3 / 4 / mebibyte);
  spec.argv = {
      "node", "--max-old-space-size=" + heap_mebibytes, adapter.string(), "--serve", ".", source.entry_point};
}

}  // namespace

// Instances run on the node toolchain, so instance_spec applies the toolchain to their spec.
const Runtime node_runtime{"nodejs",       adapter_file, "Node.js", find_toolchain,
                           wanted_version, true,         build,     prepare_instance};

}  // namespace rirederud::devservice
