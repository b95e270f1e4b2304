/*
 * Turns an unpacked function version into something runnable and describes how to run it.
 * build_version picks a runtime family from the prefix of the runtime string and runs that
 * family's steps as child processes in the version folder. Each step is capped in memory, CPU and
 * wall time and can be cancelled; a failing step becomes an error naming it, with the tail of its
 * output. worker_spec uses the same family choice and the adapter scripts located by find_adapters
 * to give the command, environment and memory limits of a worker serving the built version.
 */
#include "devservice/runtimes.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "core/file_io.h"
#include "json/record.h"

namespace rirederud::devservice {

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;
// These limits apply to each build step on its own, not to a whole build.
constexpr auto step_time_limit = std::chrono::minutes(5);
constexpr std::size_t build_memory = 2048 * mebibyte;
constexpr long build_cpu_seconds = 600;
constexpr std::size_t error_lines_kept = 20;
constexpr std::size_t error_bytes_kept = 2000;
// The Go build writes this file into the version folder, and worker_spec runs it from there, so
// both rely on this one name.
constexpr const char* go_worker_binary = ".rirederud-worker";
constexpr const char* go_main_folder = "rirederud_worker";

// The part of package.json that decides whether anything is installed.
struct PackageManifest {
  // Kept as raw JSON text, so node() can tell a missing or empty dependency list from a real one
  // without knowing its shape.
  std::optional<json::RawValue> dependencies;
  static constexpr auto json_fields() {
    return std::tuple{json::field("dependencies", &PackageManifest::dependencies)};
  }
};

// The search resumes just after each inserted text, so a replacement that contains `from` is not
// replaced again. An empty `from` would match everywhere, so it is skipped.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The last lines of a step's output, without the service's own paths.
std::string error_tail(std::string output, const ServicePaths& paths, const std::filesystem::path& folder) {
  // The version folder is stripped first, then the adapters and state folders. Each is stripped
  // with its trailing slash, so the paths in the output read as relative.
  replace_all(output, folder.string() + "/", "");
  replace_all(output, paths.adapters.string() + "/", "");
  replace_all(output, paths.state.string() + "/", "");
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  std::size_t start = output.size();
  // Walks back one newline per kept line. For "a\nb\nc" with a two-line limit, start ends on the
  // first newline and "b\nc" is kept. When the output has fewer lines than the limit, start
  // reaches 0 and the whole output is kept.
  for (std::size_t lines = 0; start > 0 && lines < error_lines_kept; ++lines) {
    auto newline = output.rfind('\n', start - 1);
    start = newline == std::string::npos ? 0 : newline;
    if (newline == std::string::npos) break;
  }
  if (start > 0) output.erase(0, start + 1);
  // The byte cap is applied after the line cap and keeps the end of the text.
  if (output.size() > error_bytes_kept) output.erase(0, output.size() - error_bytes_kept);
  return output;
}

// Every cache and the Go module path point into the state folder. GOPROXY=off and
// GOTOOLCHAIN=local stop go from fetching modules or toolchains over the network.
std::map<std::string, std::string> build_environment(const ServicePaths& paths) {
  auto env = base_child_environment((paths.state / "home").string(), (paths.state / "tmp").string());
  env["GOCACHE"] = (paths.state / "go-cache").string();
  env["GOPATH"] = (paths.state / "go-path").string();
  env["GOPROXY"] = "off";
  env["GOTOOLCHAIN"] = "local";
  env["GOTELEMETRY"] = "off";
  env["npm_config_cache"] = (paths.state / "npm-cache").string();
  env["npm_config_update_notifier"] = "false";
  return env;
}

class BuildSteps {
 public:
  BuildSteps(const VersionSource& source, const ServicePaths& paths, const std::atomic<bool>* cancelled)
      : source_(source), paths_(paths), cancelled_(cancelled), env_(build_environment(paths)) {}

  // Each step gets its own copy of the build environment, with extra_env laid over it, and runs in
  // the version folder. The step time limit and the cancel flag are passed on to run_child. A step
  // that exits cleanly gives an empty Status.
  Status run(const std::string& what, std::vector<std::string> argv,
             const std::map<std::string, std::string>& extra_env = {}) {
    ChildSpec spec;
    spec.argv = std::move(argv);
    spec.env = env_;
    for (const auto& [name, value] : extra_env) spec.env[name] = value;
    spec.working_directory = source_.folder.string();
    spec.limits.memory_bytes = build_memory;
    spec.limits.cpu_seconds = build_cpu_seconds;
    auto outcome = run_child(spec, step_time_limit, cancelled_);
    if (!outcome) return make_error(what + " failed: " + outcome.error().message);
    if (outcome->succeeded()) return {};
    // When a step both timed out and was ended by a signal, the reported cause is the timeout.
    std::string cause = outcome->timed_out     ? "did not end in time"
                        : outcome->signal != 0 ? "was killed by signal " + std::to_string(outcome->signal)
                                               : "failed";
    std::string tail = error_tail(outcome->output, paths_, source_.folder);
    return make_error(what + " " + cause + (tail.empty() ? "" : ":\n" + tail));
  }

  // Returns sorted paths relative to the version folder and skips node_modules trees. An iteration
  // error ends the walk, and the files found so far are returned.
  std::vector<std::string> files_ending(const std::string& extension) const {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(source_.folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory() && it->path().filename() == "node_modules") {
        // node_modules is not entered, so installed packages are never checked as if they were the
        // function's own code.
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

  Status python() {
    // -f recompiles every file, and -x skips paths matching node_modules. The entry point is
    // checked only if every file compiled.
    if (auto compiled = run("byte-compiling the Python files",
                            {"python3", "-m", "compileall", "-q", "-f", "-x", "node_modules", "."});
        !compiled) {
      return compiled;
    }
    return run("checking the entry point", {"python3", (paths_.adapters / "python_adapter.py").string(),
                                            "--check", "main", source_.entry_point});
  }

  Status node() {
    for (const auto& file : files_ending(".js")) {
      if (auto checked = run("checking " + file, {"node", "--check", file}); !checked) return checked;
    }
    auto manifest_path = source_.folder / "package.json";
    if (std::filesystem::exists(manifest_path)) {
      auto manifest_text = read_file(manifest_path);
      if (!manifest_text) return with_context("cannot read package.json", manifest_text.error());
      auto manifest = json::decode<PackageManifest>(*manifest_text);
      if (!manifest) return make_error("package.json is not valid: " + manifest.error().message);
      // Whitespace is removed so that "{ }" counts as empty. npm runs only when the remaining text
      // is non-empty and is neither "{}" nor "null".
      std::string dependencies = manifest->dependencies ? manifest->dependencies->text : "";
      std::erase_if(dependencies, [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; });
      if (!dependencies.empty() && dependencies != "{}" && dependencies != "null") {
        std::map<std::string, std::string> proxies;
        // Proxy variables from the service's own environment are copied into this one step, on top
        // of the build environment.
        for (const char* name :
             {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) {
          if (const char* value = std::getenv(name)) proxies[name] = value;
        }
        // --ignore-scripts keeps packages' install scripts from running, and --omit=dev leaves out
        // development dependencies.
        if (auto installed = run("installing the dependencies of package.json",
                                 {"npm", "install", "--omit=dev", "--ignore-scripts", "--no-audit",
                                  "--no-fund", "--no-progress"},
                                 proxies);
            !installed) {
          return installed;
        }
      }
    }
    return run("checking the entry point",
               {"node", (paths_.adapters / "node_adapter.js").string(), "--check", ".", source_.entry_point});
  }

  Status go() {
    auto go_mod = source_.folder / "go.mod";
    // A folder with no go.mod gets a minimal one naming the module "function", so the module check
    // below always has a file to read.
    if (!std::filesystem::exists(go_mod)) std::ofstream(go_mod) << "module function\n\ngo 1.19\n";
    std::smatch module;
    auto go_mod_text = read_file(go_mod);
    if (!go_mod_text) return with_context("cannot read go.mod", go_mod_text.error());
    // Group 2 is the module path, taken from the first line that starts with `module`, with or
    // without quotes.
    if (!std::regex_search(*go_mod_text, module, std::regex(R"re((^|\n)\s*module\s+"?([^\s"]+)"?)re"))) {
      return make_error("go.mod names no module");
    }
    // The entry point is placed into the generated main.go as a Go name, so it must be exported: a
    // capital letter followed by letters, digits or underscores.
    if (!std::regex_match(source_.entry_point, std::regex("[A-Z][A-Za-z0-9_]*"))) {
      return make_error("the entry point " + source_.entry_point + " is not an exported Go function name");
    }
    auto main_text = read_file(paths_.adapters / "go_main.go.in");
    if (!main_text || main_text->empty()) return make_error("the service's Go adapter is missing");
    // The template's @MODULE@ and @ENTRY@ markers get the module path and the entry point before
    // main.go is written into its own subfolder.
    replace_all(*main_text, "@MODULE@", module[2].str());
    replace_all(*main_text, "@ENTRY@", source_.entry_point);
    std::error_code error;
    std::filesystem::create_directories(source_.folder / go_main_folder, error);
    std::ofstream(source_.folder / go_main_folder / "main.go", std::ios::trunc) << *main_text;
    // The binary is written into the version folder under go_worker_binary, where worker_spec
    // expects it.
    return run("building the Go package",
               {"go", "build", "-o", go_worker_binary, "./" + std::string(go_main_folder)});
  }

 private:
  const VersionSource& source_;
  const ServicePaths& paths_;
  const std::atomic<bool>* cancelled_;
  std::map<std::string, std::string> env_;
};

}  // namespace

// The family is chosen by prefix. "python3.12" is python, "nodejs20.x" is node and "go1.x" is go;
// anything else, including "python2", is other.
RuntimeFamily runtime_family(std::string_view runtime) {
  if (runtime.starts_with("python3")) return RuntimeFamily::python;
  if (runtime.starts_with("nodejs")) return RuntimeFamily::node;
  if (runtime.starts_with("go1")) return RuntimeFamily::go;
  return RuntimeFamily::other;
}

// Only "large" gets 1024 MiB and 60 seconds. Every other size, unknown ones included, gets 256 MiB
// and 10 seconds.
SizeLimits limits_of_size(std::string_view size) {
  if (size == "large") return {1024 * mebibyte, std::chrono::seconds(60)};
  return {256 * mebibyte, std::chrono::seconds(10)};
}

Status build_version(const VersionSource& source, const ServicePaths& paths,
                     const std::atomic<bool>* cancelled) {
  // base_child_environment is given these two folders during builds, so they are created first.
  // Errors are ignored here.
  for (const char* cache : {"home", "tmp"}) {
    std::error_code error;
    std::filesystem::create_directories(paths.state / cache, error);
  }
  BuildSteps steps(source, paths, cancelled);
  switch (runtime_family(source.runtime)) {
    case RuntimeFamily::python:
      return steps.python();
    case RuntimeFamily::node:
      return steps.node();
    case RuntimeFamily::go:
      return steps.go();
    case RuntimeFamily::other:
      break;
  }
  return make_error("the runtime " + source.runtime + " cannot be built by the development service");
}

Result<ChildSpec> worker_spec(const VersionSource& source, const ServicePaths& paths,
                              const SizeLimits& limits) {
  ChildSpec spec;
  // The version folder itself is passed as the worker's home argument, and the temporary folder
  // under state is shared.
  spec.env = base_child_environment(source.folder.string(), (paths.state / "tmp").string());
  spec.working_directory = source.folder.string();
  spec.limits.memory_bytes = limits.memory_bytes;
  // The time of one call is watched by the gateway; this only ends a worker
  // that spins for far longer than any call may take.
  spec.limits.cpu_seconds = 3600;
  spec.report_pipe = true;
  // Three quarters of the memory limit, in MiB, as the runtime's heap target. 256 MiB gives "192",
  // and 1024 MiB gives "768".
  const std::string heap_mebibytes = std::to_string(limits.memory_bytes * 3 / 4 / mebibyte);
  switch (runtime_family(source.runtime)) {
    case RuntimeFamily::python:
      // Unbuffered output lets each line reach the log as soon as it is written. Turning off
      // bytecode keeps the worker from writing .pyc files into the version folder.
      spec.env["PYTHONUNBUFFERED"] = "1";
      spec.env["PYTHONDONTWRITEBYTECODE"] = "1";
      spec.argv = {"python3", (paths.adapters / "python_adapter.py").string(), "--serve", "main",
                   source.entry_point};
      return spec;
    case RuntimeFamily::node:
      spec.argv = {"node",
                   "--max-old-space-size=" + heap_mebibytes,
                   (paths.adapters / "node_adapter.js").string(),
                   "--serve",
                   ".",
                   source.entry_point};
      return spec;
    case RuntimeFamily::go:
      spec.env["GOMEMLIMIT"] = heap_mebibytes + "MiB";
      // The Go worker is the binary that go() built, and GOMEMLIMIT sets its heap target.
      spec.argv = {(source.folder / go_worker_binary).string()};
      return spec;
    case RuntimeFamily::other:
      break;
  }
  return make_error("the runtime " + source.runtime + " cannot be served by the development service");
}

// Looks for python_adapter.py first in the installed share folder, then beside the executable.
// When neither holds it, the folder beside the executable is returned without checking.
std::filesystem::path find_adapters(const std::filesystem::path& executable) {
  auto folder = executable.parent_path();
  for (const auto& candidate :
       {folder / ".." / "share" / "rirederud" / "devservice", folder / "devservice-adapters"}) {
    std::error_code error;
    if (std::filesystem::exists(candidate / "python_adapter.py", error)) return candidate.lexically_normal();
  }
  return folder / "devservice-adapters";
}

}  // namespace rirederud::devservice
