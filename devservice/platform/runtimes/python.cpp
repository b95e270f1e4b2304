#include <algorithm>

#include "devservice/platform/runtimes/build_steps.h"
#include "devservice/platform/runtimes/runtime_entries.h"

namespace rirederud::devservice {

namespace {

constexpr std::string_view adapter_file = "python_adapter.py";
constexpr auto compile_time_limit = std::chrono::minutes(2);
// Importing the entry module runs the function's own top-level code.
constexpr auto check_time_limit = std::chrono::minutes(1);

// What the interpreter found on the search path says of itself: where it is
// (a shim resolves to the interpreter it picks), its version, its
// installation and that of its virtual environment, and the user's own
// packages.
constexpr const char* probe = R"(import site, sys
print(sys.executable)
print("%d.%d.%d" % sys.version_info[:3])
print(sys.prefix)
print(sys.base_prefix)
print(site.getuserbase())
print(site.getusersitepackages())
)";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

Result<Toolchain> find_toolchain(const ToolchainSearch& search) {
  auto found = search.locate("python3");
  if (found.empty()) return make_error("python3 is not on the service's search path");
  auto said = search.output_of(found, {"-c", probe});
  if (!said) return said.error();
  auto lines = lines_of(*said);
  if (lines.size() < 6 || lines[0].empty() || lines[0].front() != '/') {
    return make_error(found.string() + " did not say where it is installed");
  }
  Toolchain toolchain;
  toolchain.version = lines[1];
  toolchain.programs["python3"] = lines[0];
  toolchain.description = "Python " + lines[1] + " (" + lines[0] + ")";
  for (const auto& prefix : {lines[2], lines[3]}) {
    for (auto& folder : installation_folders(prefix)) {
      if (std::find(toolchain.folders.begin(), toolchain.folders.end(), folder) == toolchain.folders.end())
        toolchain.folders.push_back(folder);
    }
  }
  std::error_code error;
  if (std::filesystem::is_directory(lines[5], error)) {
    auto user_packages = std::filesystem::canonical(lines[5], error);
    if (!error && !user_packages.string().starts_with("/usr/")) {
      // Only the user's packages are shown, at their own path, and found there
      // whatever the home folder of the build or instance.
      toolchain.folders.push_back(user_packages);
      toolchain.env["PYTHONUSERBASE"] = lines[4];
    }
  }
  return toolchain;
}

// "3.12" of "python312".
std::string wanted_version(std::string_view runtime_name) {
  auto digits = runtime_version_digits(runtime_name);
  if (digits.size() < 2) return std::string(digits);
  return std::string(digits.substr(0, 1)) + "." + std::string(digits.substr(1));
}

Status build(BuildSteps& steps) {
  if (auto compiled = steps.run("byte-compiling the Python files",
                                {"python3", "-m", "compileall", "-q", "-f", "-x", "node_modules", "."},
                                compile_time_limit);
      !compiled) {
    return compiled;
  }
  return steps.run(
      "checking the entry point",
      {"python3", steps.adapter(adapter_file).string(), "--check", "main", steps.source().entry_point},
      check_time_limit);
}

void prepare_instance(ChildSpec& spec, const VersionSource& source, const std::filesystem::path& adapter,
                      const SizeLimits&) {
  spec.env["PYTHONUNBUFFERED"] = "1";
  spec.env["PYTHONDONTWRITEBYTECODE"] = "1";
  spec.argv = {"python3", adapter.string(), "--serve", "main", source.entry_point};
}

}  // namespace

const Runtime python_runtime{"python3",      adapter_file, "Python", find_toolchain,
                             wanted_version, true,         build,    prepare_instance};

}  // namespace rirederud::devservice
