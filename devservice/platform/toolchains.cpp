/*
 * Finds the user's own language toolchains and fits child processes to them. ToolchainSearch walks
 * the service's search path and runs candidate programs to read what they print; Toolchains
 * caches, per runtime, whatever that runtime's find_toolchain makes of it, errors included.
 * prefix_of_program and installation_folders turn a program's location into folders a sandbox must
 * show, and use_toolchain applies a found toolchain to a ChildSpec.
 */
#include "devservice/platform/toolchains.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <set>

#include "devservice/platform/child_process.h"
#include "devservice/platform/runtimes/runtime.h"

namespace rirederud::devservice {

namespace {

constexpr auto probe_time_limit = std::chrono::seconds(20);
// What a toolchain's own selectors (pyenv's, for one) read besides the search path.
constexpr const char* probe_variables[] = {"HOME", "PYENV_ROOT", "PYENV_VERSION", "GOROOT"};

// Compares whole path parts, not characters: /usr/local lies within /usr, while /usrx does not.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

std::vector<int> version_parts(std::string_view version) {
  std::vector<int> parts;
  while (!version.empty()) {
    int part = 0;
    auto [end, status] = std::from_chars(version.data(), version.data() + version.size(), part);
    if (status != std::errc{}) break;
    parts.push_back(part);
    version.remove_prefix(static_cast<std::size_t>(end - version.data()));
    if (version.empty() || version.front() != '.') break;
    version.remove_prefix(1);
  }
  return parts;
}

}  // namespace

std::filesystem::path ToolchainSearch::locate(std::string_view program) const {
  std::size_t start = 0;
  while (start <= search_path_.size()) {
    std::size_t end = search_path_.find(':', start);
    if (end == std::string::npos) end = search_path_.size();
    const std::string folder = search_path_.substr(start, end - start);
    start = end + 1;
    // Empty and relative entries are skipped, so a result never depends on the working directory.
    if (folder.empty() || folder.front() != '/') continue;
    auto candidate = std::filesystem::path(folder) / program;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

Result<std::string> ToolchainSearch::output_of(const std::filesystem::path& program,
                                               const std::vector<std::string>& args) const {
  ChildSpec probe;
  probe.argv = {program.string()};
  probe.argv.insert(probe.argv.end(), args.begin(), args.end());
  // The child sees only PATH, LANG and those probe variables the service itself has set.
  probe.env = {{"PATH", search_path_}, {"LANG", "C.UTF-8"}};
  for (const char* name : probe_variables) {
    if (const char* value = std::getenv(name)) probe.env[name] = value;
  }
  std::error_code error;
  probe.working_directory = std::filesystem::current_path(error).string();
  if (error) probe.working_directory = "/";
  auto ran = run_child(probe, probe_time_limit);
  if (!ran) return ran.error();
  if (!ran->succeeded()) {
    auto first_line = ran->output.substr(0, ran->output.find('\n'));
    return make_error(program.string() + " did not say what it is" +
                      (first_line.empty() ? "" : ": " + first_line));
  }
  return ran->output;
}

std::filesystem::path prefix_of_program(const std::filesystem::path& program) {
  std::error_code error;
  auto real = std::filesystem::canonical(program, error);
  // Links are resolved first so the prefix is that of the real file; e.g. /opt/py/bin/python3
  // gives /opt/py, and a program outside a bin folder gives its own folder.
  if (error) real = program;
  auto folder = real.parent_path();
  return folder.filename() == "bin" ? folder.parent_path() : folder;
}

std::vector<std::filesystem::path> installation_folders(const std::filesystem::path& prefix) {
  std::error_code error;
  auto real = std::filesystem::canonical(prefix, error);
  // Folders under /usr are the system's and need no binding; a prefix that cannot be resolved
  // yields nothing.
  if (error || real.empty() || is_within(real, "/usr")) return {};
  std::filesystem::path home;
  if (const char* value = std::getenv("HOME"); value != nullptr && *value == '/') {
    home = std::filesystem::canonical(value, error);
    if (error) home = std::filesystem::path(value).lexically_normal();
  }
  // Shared means the root, a folder holding the home folder, or ~/.local; e.g. /home gives only
  // /home/bin and /home/lib when they exist, while ~/.pyenv/versions/3.11.7 is shown whole.
  const bool shared =
      real == real.root_path() || (!home.empty() && (is_within(home, real) || real == home / ".local"));
  if (!shared) return {real};
  std::vector<std::filesystem::path> folders;
  for (const char* part : {"bin", "lib"}) {
    if (std::filesystem::is_directory(real / part, error)) folders.push_back(real / part);
  }
  return folders;
}

bool is_older_version(std::string_view local, std::string_view wanted) {
  auto have = version_parts(local);
  auto want = version_parts(wanted);
  if (have.empty() || want.empty()) return false;
  // Missing local parts count as zero and only the parts wanted names are compared: 3.11.7 against
  // 3.12 stops at 11 < 12 and is older, while 3.12.1 against 3.12 is not.
  for (std::size_t at = 0; at < want.size(); ++at) {
    const int part = at < have.size() ? have[at] : 0;
    if (part != want[at]) return part < want[at];
  }
  return false;
}

Result<Toolchain> Toolchains::of(const Runtime& runtime) {
  std::lock_guard guard(lock_);
  // The lock is held through find_toolchain, so each runtime is looked up once while other callers
  // wait; a failed result is kept and returned again.
  auto found = found_.find(runtime.name_prefix);
  if (found == found_.end())
    found = found_.emplace(runtime.name_prefix, runtime.find_toolchain(search_)).first;
  return found->second;
}

void use_toolchain(ChildSpec& spec, const Toolchain& toolchain) {
  std::string leading;
  std::set<std::filesystem::path> seen;
  for (const auto& [name, program] : toolchain.programs) {
    // Each distinct folder is added once, in the map's name order, ahead of the spec's existing
    // path.
    if (seen.insert(program.parent_path()).second) leading += program.parent_path().string() + ":";
  }
  spec.env["PATH"] = leading + spec.env["PATH"];
  for (const auto& [name, value] : toolchain.env) spec.env[name] = value;
  for (const auto& folder : toolchain.folders) spec.sandbox.read_only.push_back(folder);
  // A program name matching a toolchain entry, such as python3, is replaced by its full path.
  if (!spec.argv.empty()) {
    if (auto program = toolchain.programs.find(spec.argv[0]); program != toolchain.programs.end()) {
      spec.argv[0] = program->second.string();
    }
  }
}

std::string service_search_path() {
  const char* path = std::getenv("PATH");
  return path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
}

}  // namespace rirederud::devservice
