#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "devservice/platform/child_process.h"
#include "devservice/platform/service_paths.h"
#include "devservice/platform/toolchains.h"

namespace rirederud::devservice {

class BuildSteps;

inline constexpr std::size_t mebibyte = 1024 * 1024;

// What a size allows one instance and one call.
struct SizeLimits {
  std::size_t memory_bytes = 0;
  std::chrono::milliseconds call_time{0};
};

struct VersionSource {
  std::string runtime;
  std::string entry_point;
  std::filesystem::path folder;
};

// How one family of runtimes is built and run. Adding a runtime means adding
// an entry to the table in table.cpp and a file that defines it.
struct Runtime {
  // Runtimes whose names start with this ("python3" for "python311").
  std::string_view name_prefix;
  // The file in the adapters folder that hosts an entry point; empty when the
  // build links its own.
  std::string_view adapter;
  // What the build log calls its toolchain ("Python").
  std::string_view toolchain_name;
  // Finds the toolchain on the search path the service started with.
  Result<Toolchain> (*find_toolchain)(const ToolchainSearch& search);
  // The toolchain version a runtime name asks for ("3.12" for "python312").
  std::string (*wanted_version)(std::string_view runtime_name);
  // Whether instances run on the toolchain (an interpreter) rather than on
  // what the build made.
  bool instances_use_toolchain;
  // Checks and prepares an unpacked version in its folder.
  Status (*build)(BuildSteps& steps);
  // Completes `spec` (environment, working folder and limits set) with the
  // program that serves the version; it writes its loopback port on
  // descriptor 3.
  void (*prepare_instance)(ChildSpec& spec, const VersionSource& source, const std::filesystem::path& adapter,
                           const SizeLimits& limits);
};

// Every runtime the service can build and run.
std::span<const Runtime* const> runtimes();
// The runtime of a spec's runtime name, or nothing when none serves it.
const Runtime* runtime_for(std::string_view runtime_name);

// The digits that end a runtime name ("312" of "python312").
std::string_view runtime_version_digits(std::string_view runtime_name);

// How a build ended, and its log: lines that start with "toolchain: " name
// the toolchain and its version and say when it is older than the runtime
// asks for; a failure follows them.
struct BuildReport {
  Status status;
  std::string log;
};

// Builds an unpacked version in its folder by the rules of its runtime.
// The error carries what the failing step printed (its last lines, with the
// folder's path left out) under a line naming the step.
BuildReport build_version(const VersionSource& source, const ServicePaths& paths,
                          const std::atomic<bool>* cancelled = nullptr);

// How to start an instance serving a built version with a size's limits.
Result<ChildSpec> instance_spec(const VersionSource& source, const ServicePaths& paths,
                                const SizeLimits& limits);

// The adapters folder: beside an installed executable, or in the build tree.
std::filesystem::path find_adapters(const std::filesystem::path& executable);

}  // namespace rirederud::devservice
