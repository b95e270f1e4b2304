#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace rirederud::devservice {

enum class SandboxMode { automatic, on, off };

// What a sandboxed child sees of the file system: the system's folders
// read-only, a private /tmp and /dev/shm of bounded size, and the folders
// named here at their own paths. Nothing else of the machine: no home
// folder, none of the service's state, no other function.
struct SandboxView {
  // The sandbox program (bwrap); empty runs the child as a plain process.
  std::filesystem::path program;
  std::vector<std::filesystem::path> read_only;
  std::vector<std::filesystem::path> writable;
  std::size_t tmp_bytes = 64 * 1024 * 1024;
};

// How the service runs what users give it, decided once at start.
struct SandboxChoice {
  // Empty when functions and builds run as plain processes.
  std::filesystem::path program;
  // One line for the log that says which, and why when there is no sandbox.
  std::string description;
};

// Finds bwrap on `search_path` and checks that it can make the namespaces a
// sandbox needs. `off` never sandboxes; `on` fails when it cannot.
Result<SandboxChoice> choose_sandbox(SandboxMode mode, const std::string& search_path);

// The words that start `command` (a full path and its arguments) inside the
// sandbox, in `working_directory`.
std::vector<std::string> sandboxed_command(const SandboxView& view, const std::string& working_directory,
                                           const std::vector<std::string>& command);

}  // namespace rirederud::devservice
