#include "devservice/platform/runtimes/build_steps.h"
#include "devservice/platform/runtimes/runtime_entries.h"

namespace rirederud::devservice {

namespace {

constexpr std::string_view adapter_file = "python_adapter.py";

Status build(BuildSteps& steps) {
  if (auto compiled = steps.run("byte-compiling the Python files",
                                {"python3", "-m", "compileall", "-q", "-f", "-x", "node_modules", "."});
      !compiled) {
    return compiled;
  }
  return steps.run("checking the entry point", {"python3", steps.adapter(adapter_file).string(), "--check",
                                                "main", steps.source().entry_point});
}

void prepare_instance(ChildSpec& spec, const VersionSource& source, const std::filesystem::path& adapter,
                      const SizeLimits&) {
  spec.env["PYTHONUNBUFFERED"] = "1";
  spec.env["PYTHONDONTWRITEBYTECODE"] = "1";
  spec.argv = {"python3", adapter.string(), "--serve", "main", source.entry_point};
}

}  // namespace

const Runtime python_runtime{"python3", adapter_file, build, prepare_instance};

}  // namespace rirederud::devservice
