/*
 * Defines the Go runtime entry. The build writes a go.mod when there is none, reads the module
 * path from it, fills the adapter's main-package template with that path and the entry point,
 * writes the result into a subfolder of the version, and compiles it to a hidden worker binary.
 * Instances run that binary directly and get a Go memory limit derived from their size. The
 * toolchain is found by asking go for its root and version.
 */
#include <algorithm>
#include <regex>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "devservice/platform/runtimes/build_steps.h"
#include "devservice/platform/runtimes/runtime_entries.h"

namespace rirederud::devservice {

namespace {

constexpr const char* worker_binary = ".rirederud-worker";
constexpr const char* main_folder = "rirederud_worker";
constexpr const char* main_template = "go_main.go.in";
constexpr mode_t source_file_mode = 0644;
constexpr auto build_time_limit = std::chrono::minutes(5);

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

Status write_source(const std::filesystem::path& path, std::string_view text) {
  return replace_file(path, text, source_file_mode, NewFileMode::less_umask);
}

Status build(BuildSteps& steps) {
  const auto& source = steps.source();
  auto go_mod = source.folder / "go.mod";
  if (!std::filesystem::exists(go_mod)) {
    // A version without go.mod gets a minimal module named function, which the module regex below
    // matches.
    if (auto written = write_source(go_mod, "module function\n\ngo 1.19\n"); !written) return written;
  }
  auto go_mod_text = read_file(go_mod);
  if (!go_mod_text) return with_context("cannot read go.mod", go_mod_text.error());
  std::smatch module;
  // Group 2 is the module path; quotes and leading blanks are allowed. For example, `module
  // "example.com/fn"` gives example.com/fn.
  if (!std::regex_search(*go_mod_text, module, std::regex(R"re((^|\n)\s*module\s+"?([^\s"]+)"?)re"))) {
    return make_error("go.mod names no module");
  }
  // The generated main package calls the entry point from another package, so it must be an
  // exported name starting with an upper-case letter.
  if (!std::regex_match(source.entry_point, std::regex("[A-Z][A-Za-z0-9_]*"))) {
    return make_error("the entry point " + source.entry_point + " is not an exported Go function name");
  }
  auto main_text = read_file(steps.adapter(main_template));
  // An empty template counts as missing, just like one that cannot be read.
  if (!main_text || main_text->empty()) return make_error("the service's Go adapter is missing");
  replace_all(*main_text, "@MODULE@", module[2].str());
  replace_all(*main_text, "@ENTRY@", source.entry_point);
  std::error_code error;
  std::filesystem::create_directories(source.folder / main_folder, error);
  if (error) return make_error("cannot create " + std::string(main_folder) + ": " + error.message());
  if (auto written = write_source(source.folder / main_folder / "main.go", *main_text); !written)
    return written;
  // The binary is written into the version folder under the hidden name, where prepare_instance
  // starts it.
  return steps.run("building the Go package",
                   {"go", "build", "-o", worker_binary, "./" + std::string(main_folder)}, build_time_limit);
}

Result<Toolchain> find_toolchain(const ToolchainSearch& search) {
  auto found = search.locate("go");
  if (found.empty()) return make_error("go is not on the service's search path");
  // go env prints each requested variable on its own line. For example, /usr/local/go and go1.22.1
  // give the root /usr/local/go and the version 1.22.1 once the go prefix is dropped.
  auto said = search.output_of(found, {"env", "GOROOT", "GOVERSION"});
  if (!said) return said.error();
  const std::string root = said->substr(0, said->find('\n'));
  // With no newline, root is the whole output and version becomes empty, and the check below
  // rejects it.
  std::string version = said->substr(std::min(said->size(), root.size() + 1));
  while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
  if (version.starts_with("go")) version.erase(0, 2);
  if (root.empty() || root.front() != '/' || version.empty()) {
    return make_error(found.string() + " did not say where it is installed");
  }
  Toolchain toolchain;
  toolchain.version = version;
  // Builds use the go binary of the reported installation, not the one the path search found.
  toolchain.programs["go"] = std::filesystem::path(root) / "bin" / "go";
  toolchain.folders = installation_folders(root);
  toolchain.description = "Go " + version + " (" + toolchain.programs["go"].string() + ")";
  return toolchain;
}

// "1.22" of "go122".
std::string wanted_version(std::string_view runtime_name) {
  auto digits = runtime_version_digits(runtime_name);
  if (digits.size() < 2) return std::string(digits);
  return std::string(digits.substr(0, 1)) + "." + std::string(digits.substr(1));
}

void prepare_instance(ChildSpec& spec, const VersionSource& source, const std::filesystem::path&,
                      const SizeLimits& limits) {
  // Sets the soft heap limit to three quarters of instance memory, in MiB. For example, 512 MiB of
  // memory gives GOMEMLIMIT=384MiB.
  spec.env["GOMEMLIMIT"] = std::to_string(limits.memory_bytes * 3 / 4 / mebibyte) + "MiB";
  // The instance runs the built binary itself, so the adapter path is unused and the entry does
  // not mark instances as using the toolchain.
  spec.argv = {(source.folder / worker_binary).string()};
}

}  // namespace

// The Go adapter is a main package generated into the version by the build.
const Runtime go_runtime{"go1", "", "Go", find_toolchain, wanted_version, false, build, prepare_instance};

}  // namespace rirederud::devservice
