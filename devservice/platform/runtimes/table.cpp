/*
 * Holds the runtime table and the paths that use it. build_version picks a runtime by name prefix,
 * looks up its toolchain, and starts the log with the toolchain line and any older-version note.
 * It then makes the state folders and runs the runtime's build. instance_spec fills a child spec
 * with the instance environment, limits and sandbox, lets the runtime add its program, and applies
 * the toolchain for interpreted runtimes. find_adapters locates the adapters folder relative to
 * the executable.
 */
#include <array>

#include "devservice/platform/runtimes/build_steps.h"
#include "devservice/platform/runtimes/runtime.h"
#include "devservice/platform/runtimes/runtime_entries.h"

namespace rirederud::devservice {

namespace {

// runtime_for returns the first entry whose prefix starts the name, so order decides between
// overlapping prefixes.
const std::array<const Runtime*, 3> table{&python_runtime, &node_runtime, &go_runtime};

// The time of one call is watched by the gateway; this only ends an instance
// that spins for far longer than any call may take.
constexpr long instance_cpu_seconds = 3600;
// An instance may run at most this many processes, against 512 for a build.
constexpr long instance_processes = 64;
constexpr std::size_t instance_tmp_bytes = 64 * mebibyte;

}  // namespace

std::span<const Runtime* const> runtimes() { return table; }

const Runtime* runtime_for(std::string_view runtime_name) {
  for (const Runtime* runtime : table) {
    if (runtime_name.starts_with(runtime->name_prefix)) return runtime;
  }
  return nullptr;
}

// Counts back over trailing digits only. For example, "python312" gives "312" and "nodejs" gives
// an empty view.
std::string_view runtime_version_digits(std::string_view runtime_name) {
  std::size_t start = runtime_name.size();
  while (start > 0 && runtime_name[start - 1] >= '0' && runtime_name[start - 1] <= '9') --start;
  return runtime_name.substr(start);
}

BuildReport build_version(const VersionSource& source, const ServicePaths& paths,
                          const std::atomic<bool>* cancelled) {
  const Runtime* runtime = runtime_for(source.runtime);
  if (!runtime) {
    auto refused =
        make_error("the runtime " + source.runtime + " cannot be built by the development service");
    // The refusal serves as both the status and the whole log.
    return {refused, refused.message};
  }
  auto toolchain = paths.toolchains->of(*runtime);
  if (!toolchain) {
    auto missing = make_error("finding the toolchain failed:\n" + toolchain.error().message);
    return {missing, "toolchain: no " + std::string(runtime->toolchain_name) + " found\n" + missing.message};
  }
  std::string log = "toolchain: " + toolchain->description + "\n";
  const std::string wanted = runtime->wanted_version(source.runtime);
  // When is_older_version holds, the log notes the gap, and the build still goes on with this
  // toolchain.
  if (is_older_version(toolchain->version, wanted)) {
    log += "toolchain: the runtime " + source.runtime + " asks for " + std::string(runtime->toolchain_name) +
           " " + wanted + "; it is built and run with the older " + toolchain->version + " of this machine\n";
  }
  // The home, temporary and cache folders are made before any step runs. Creation errors are not
  // checked here.
  for (const char* cache : {"home", "tmp", "go-cache", "go-path", "npm-cache"}) {
    std::error_code error;
    std::filesystem::create_directories(paths.state / cache, error);
  }
  BuildSteps steps(source, paths, *toolchain, cancelled);
  Status built = runtime->build(steps);
  // The failing step's message follows the toolchain lines in the log.
  if (!built) log += built.error().message;
  while (!log.empty() && log.back() == '\n') log.pop_back();
  return {built, log};
}

Result<ChildSpec> instance_spec(const VersionSource& source, const ServicePaths& paths,
                                const SizeLimits& limits) {
  const Runtime* runtime = runtime_for(source.runtime);
  if (!runtime) {
    return make_error("the runtime " + source.runtime + " cannot be served by the development service");
  }
  ChildSpec spec;
  const bool sandboxed = !paths.sandbox_program.empty();
  // An instance's home is its own version folder, not the shared home that builds use.
  spec.env =
      base_child_environment(source.folder.string(), sandboxed ? "/tmp" : (paths.state / "tmp").string());
  spec.working_directory = source.folder.string();
  spec.limits.memory_bytes = limits.memory_bytes;
  spec.limits.cpu_seconds = instance_cpu_seconds;
  spec.limits.processes = instance_processes;
  // Unlike builds, instances get no cache folders, and their temporary space is 64 MiB instead of
  // 512 MiB.
  spec.sandbox = {paths.sandbox_program, {source.folder, paths.adapters}, {}, instance_tmp_bytes};
  // The served program writes its loopback port on descriptor 3, and this asks for that pipe.
  spec.report_pipe = true;
  // For Go the adapter name is empty, so this passes the adapters folder itself, which Go's
  // prepare_instance ignores.
  runtime->prepare_instance(spec, source, paths.adapters / runtime->adapter, limits);
  // Interpreted runtimes run the toolchain program, so it must be found again here. A lookup
  // failure fails the spec.
  if (runtime->instances_use_toolchain) {
    auto toolchain = paths.toolchains->of(*runtime);
    if (!toolchain) return toolchain.error();
    use_toolchain(spec, *toolchain);
  }
  return spec;
}

std::filesystem::path find_adapters(const std::filesystem::path& executable) {
  auto folder = executable.parent_path();
  // The installed layout beside bin is tried before a devservice-adapters folder next to the
  // executable. A candidate counts only if it holds the Python adapter.
  for (const auto& candidate :
       {folder / ".." / "share" / "rirederud" / "devservice", folder / "devservice-adapters"}) {
    std::error_code error;
    if (std::filesystem::exists(candidate / python_runtime.adapter, error))
      return candidate.lexically_normal();
  }
  // When neither candidate holds the Python adapter, the folder next to the executable is returned
  // unchecked.
  return folder / "devservice-adapters";
}

}  // namespace rirederud::devservice
