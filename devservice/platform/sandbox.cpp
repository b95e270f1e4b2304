/*
 * Decides once whether user code runs under bubblewrap, and builds the bwrap argument list that
 * does it. choose_sandbox looks bwrap up on the given search path, then proves it works by running
 * /usr/bin/true through sandboxed_command with an empty view; only a clean exit counts.
 * sandboxed_command only assembles words and checks nothing on disk.
 */
#include "devservice/platform/sandbox.h"

#include <unistd.h>

#include "devservice/platform/child_process.h"

namespace rirederud::devservice {

namespace {

// The system's folders a runtime needs, read-only; /etc only in the parts that
// name no secret.
constexpr const char* system_folders[] = {"/usr", "/etc/alternatives", "/etc/ssl", "/etc/ca-certificates"};
constexpr const char* system_files[] = {"/etc/resolv.conf", "/etc/hosts", "/etc/nsswitch.conf",
                                        "/etc/localtime", "/etc/mime.types"};
// Each pair is a link target and the link made at the sandbox root, e.g. /bin pointing at usr/bin,
// so paths of systems with a merged /usr still resolve when only /usr is bound.
constexpr const char* merged_folders[][2] = {
    {"usr/bin", "/bin"}, {"usr/sbin", "/sbin"}, {"usr/lib", "/lib"}, {"usr/lib64", "/lib64"}};

// Walks the colon-separated list in order and returns the first executable match. The loop runs
// once past the last colon so the final entry is tried. It returns an empty path when nothing
// matches.
std::filesystem::path find_program(const std::string& name, const std::string& search_path) {
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    auto candidate = std::filesystem::path(search_path.substr(start, end - start)) / name;
    if (!candidate.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace

Result<SandboxChoice> choose_sandbox(SandboxMode mode, const std::string& search_path) {
  const std::string plain = "functions and builds run as plain processes";
  if (mode == SandboxMode::off) return SandboxChoice{{}, plain + " (--sandbox off)"};
  auto bwrap = find_program("bwrap", search_path);
  std::string missing;
  if (bwrap.empty()) {
    missing = "bwrap (Debian's bubblewrap) is not installed";
  } else {
    ChildSpec probe;
    // The probe gets no extra folders and a 1 MiB /tmp; it shows only that the namespaces can be
    // made.
    probe.argv = sandboxed_command(SandboxView{bwrap, {}, {}, 1024 * 1024}, "/", {"/usr/bin/true"});
    probe.env = base_child_environment("/", "/tmp");
    probe.working_directory = "/";
    auto ran = run_child(probe, std::chrono::seconds(10));
    // A failure to start and a non-zero exit both count as unusable; the first line of bwrap's
    // output, when any, joins the message.
    if (!ran || !ran->succeeded()) {
      missing = "bwrap cannot create the namespaces it needs here (user namespaces may be disabled)";
      if (ran && !ran->output.empty()) missing += ": " + ran->output.substr(0, ran->output.find('\n'));
    }
  }
  if (missing.empty()) return SandboxChoice{bwrap, "functions and builds run in a bubblewrap sandbox"};
  // Only on turns an unusable sandbox into an error; automatic falls back to plain processes and
  // says why.
  if (mode == SandboxMode::on) return make_error("cannot sandbox functions: " + missing);
  return SandboxChoice{{}, plain + ": " + missing};
}

std::vector<std::string> sandboxed_command(const SandboxView& view, const std::string& working_directory,
                                           const std::vector<std::string>& command) {
  std::vector<std::string> words{view.program.string(),
                                 "--unshare-user",
                                 "--unshare-pid",
                                 "--unshare-ipc",
                                 "--unshare-uts",
                                 "--unshare-cgroup-try",
                                 "--disable-userns",
                                 "--die-with-parent",
                                 "--new-session",
                                 "--uid",
                                 "65534",
                                 "--gid",
                                 "65534"};
  // bwrap applies its arguments in sequence, so the view's own folders, added after these system
  // mounts, are mounted last.
  for (const char* folder : system_folders) words.insert(words.end(), {"--ro-bind-try", folder, folder});
  for (const char* file : system_files) words.insert(words.end(), {"--ro-bind-try", file, file});
  for (const auto& [target, link] : merged_folders) words.insert(words.end(), {"--symlink", target, link});
  // /tmp and /dev/shm each get this byte limit; the default view gives 64 MiB apiece.
  const std::string tmp_size = std::to_string(view.tmp_bytes);
  words.insert(words.end(), {"--proc", "/proc", "--dev", "/dev", "--size", tmp_size, "--tmpfs", "/tmp",
                             "--size", tmp_size, "--tmpfs", "/dev/shm"});
  for (const auto& folder : view.read_only)
    words.insert(words.end(), {"--ro-bind", folder.string(), folder.string()});
  for (const auto& folder : view.writable)
    words.insert(words.end(), {"--bind", folder.string(), folder.string()});
  words.insert(words.end(), {"--chdir", working_directory, "--"});
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

}  // namespace rirederud::devservice
