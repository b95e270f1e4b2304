#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/result.h"
#include "devservice/platform/sandbox.h"

namespace rirederud::devservice {

struct ChildLimits {
  // Private writable memory (heap and anonymous mappings), not address space:
  // runtimes that reserve large address ranges up front still start.
  std::size_t memory_bytes = 0;
  // Processor seconds over the child's whole life.
  long cpu_seconds = 0;
  std::size_t file_bytes = 256 * 1024 * 1024;
  long open_files = 1024;
  // Processes of the child's user at once; 0 leaves it unlimited. (The
  // system does not hold a service run by root to it.)
  long processes = 0;
};

// What the service runs for a user: the program, its arguments, the complete
// environment (nothing is inherited), its working directory and limits.
struct ChildSpec {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  std::string working_directory;
  ChildLimits limits;
  // Where the child runs; a plain process when the view names no sandbox program.
  SandboxView sandbox;
  // When set, the child finds the write end of a pipe on descriptor 3 and
  // reports on it (a worker writes the port it listens on).
  bool report_pipe = false;
};

// A started child, the leader of its own process group. Its standard output
// and error are pipes the caller reads; standard input is /dev/null.
struct StartedChild {
  pid_t pid = -1;
  FileHandle output;
  FileHandle error;
  FileHandle report;
};

Result<StartedChild> start_child(const ChildSpec& spec);

// Kills the child's whole process group and reaps the child.
void kill_group_and_reap(pid_t pid);

// How a child that ran to its end finished.
struct ChildOutcome {
  bool timed_out = false;
  int exit_code = -1;
  int signal = 0;
  // Standard output and error interleaved as they came, keeping only the
  // last `max_output` bytes.
  std::string output;

  bool succeeded() const { return !timed_out && signal == 0 && exit_code == 0; }
};

// Runs a child until it ends, the time is up or `cancelled` turns true; then
// its whole group is killed.
Result<ChildOutcome> run_child(const ChildSpec& spec, std::chrono::milliseconds time_limit,
                               const std::atomic<bool>* cancelled = nullptr,
                               std::size_t max_output = 64 * 1024);

// The environment every child starts from: a fixed search path, a UTF-8
// locale, and HOME and TMPDIR pointing where the caller says.
std::map<std::string, std::string> base_child_environment(const std::string& home, const std::string& temp);

}  // namespace rirederud::devservice
