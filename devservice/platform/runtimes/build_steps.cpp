/*
 * Runs the toolchain programs of one version's build as limited, optionally sandboxed children,
 * and turns their failures into short messages. The constructor computes the build environment
 * once. Each run call copies that environment, layers per-step variables on top, sets memory, CPU,
 * process and temporary-space limits, adds the cache folders as writable, and waits up to the
 * step's own time. A failing step's message names the step, the cause and the last lines it
 * printed, with the service's paths stripped.
 */
#include "devservice/platform/runtimes/build_steps.h"

#include <algorithm>

namespace rirederud::devservice {

namespace {

constexpr std::size_t build_memory = 2048 * mebibyte;
constexpr long build_cpu_seconds = 600;
constexpr std::size_t error_lines_kept = 20;
constexpr std::size_t error_bytes_kept = 2000;
constexpr long build_processes = 512;
constexpr std::size_t build_tmp_bytes = 512 * mebibyte;
// What builds keep between versions, in the state folder.
constexpr const char* cache_folders[] = {"home", "go-cache", "go-path", "npm-cache"};

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // Searching resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The last lines of a step's output, without the service's own paths.
std::string error_tail(std::string output, const ServicePaths& paths, const std::filesystem::path& folder) {
  replace_all(output, folder.string() + "/", "");
  replace_all(output, paths.adapters.string() + "/", "");
  replace_all(output, paths.state.string() + "/", "");
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  // Trailing newlines and spaces were trimmed first, so the count below starts at the last line
  // that has text.
  std::size_t start = output.size();
  for (std::size_t lines = 0; start > 0 && lines < error_lines_kept; ++lines) {
    auto newline = output.rfind('\n', start - 1);
    start = newline == std::string::npos ? 0 : newline;
    if (newline == std::string::npos) break;
  }
  if (start > 0) output.erase(0, start + 1);
  // Then at most the last 2000 bytes are kept, even if that cuts into a line, so one huge line
  // cannot bloat the error.
  if (output.size() > error_bytes_kept) output.erase(0, output.size() - error_bytes_kept);
  return output;
}

// Whole seconds read as "300 s". Anything else stays in milliseconds, so 1500 ms gives "1500 ms".
std::string limit_text(std::chrono::milliseconds limit) {
  if (limit % std::chrono::seconds(1) != std::chrono::milliseconds(0))
    return std::to_string(limit.count()) + " ms";
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

std::map<std::string, std::string> build_environment(const ServicePaths& paths) {
  // In the sandbox the temporary folder is /tmp; without the sandbox it is tmp under the state
  // folder. Home and the Go and npm caches sit in the state folder, so each build can reuse them.
  const bool sandboxed = !paths.sandbox_program.empty();
  auto env = base_child_environment((paths.state / "home").string(),
                                    sandboxed ? "/tmp" : (paths.state / "tmp").string());
  env["GOCACHE"] = (paths.state / "go-cache").string();
  env["GOPATH"] = (paths.state / "go-path").string();
  // GOPROXY off and GOTOOLCHAIN local stop go from downloading modules or another toolchain during
  // a build.
  env["GOPROXY"] = "off";
  env["GOTOOLCHAIN"] = "local";
  env["GOTELEMETRY"] = "off";
  env["npm_config_cache"] = (paths.state / "npm-cache").string();
  env["npm_config_update_notifier"] = "false";
  return env;
}

}  // namespace

BuildSteps::BuildSteps(const VersionSource& source, const ServicePaths& paths, const Toolchain& toolchain,
                       const std::atomic<bool>* cancelled)
    : source_(source),
      paths_(paths),
      toolchain_(toolchain),
      cancelled_(cancelled),
      env_(build_environment(paths)) {}

Status BuildSteps::run(const std::string& what, std::vector<std::string> argv,
                       std::chrono::milliseconds time_limit,
                       const std::map<std::string, std::string>& extra_env) {
  ChildSpec spec;
  spec.argv = std::move(argv);
  // Per-step variables override the shared build environment for this step only.
  spec.env = env_;
  for (const auto& [name, value] : extra_env) spec.env[name] = value;
  spec.working_directory = source_.folder.string();
  spec.limits.memory_bytes = build_memory;
  spec.limits.cpu_seconds = build_cpu_seconds;
  spec.limits.processes = build_processes;
  spec.sandbox = {paths_.sandbox_program, {paths_.adapters}, {source_.folder}, build_tmp_bytes};
  // The cache folders are added to the sandbox's writable list, so builds can fill caches that
  // persist across versions.
  for (const char* cache : cache_folders) spec.sandbox.writable.push_back(paths_.state / cache);
  use_toolchain(spec, toolchain_);
  auto outcome = run_child(spec, time_limit, cancelled_);
  // An error from run_child itself is reported with its own message. A child that ran but did not
  // succeed is described below.
  if (!outcome) return make_error(what + " failed: " + outcome.error().message);
  if (outcome->succeeded()) return {};
  // A timeout is named first, then a signal, then a plain failure. For example: "building the Go
  // package was killed by signal 9:" followed by the tail.
  std::string cause = outcome->timed_out ? "did not end within its time limit of " + limit_text(time_limit)
                      : outcome->signal != 0 ? "was killed by signal " + std::to_string(outcome->signal)
                                             : "failed";
  std::string tail = error_tail(outcome->output, paths_, source_.folder);
  return make_error(what + " " + cause + (tail.empty() ? "" : ":\n" + tail));
}

// Walks the version folder, pruning every node_modules directory, and returns the matching regular
// files relative to the folder. The list is sorted, so checks run in a fixed order. An iteration
// error ends the walk and returns what was found so far.
std::vector<std::string> BuildSteps::files_ending(const std::string& extension) const {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(source_.folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory() && it->path().filename() == "node_modules") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == extension) {
      files.push_back(it->path().lexically_relative(source_.folder).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace rirederud::devservice
