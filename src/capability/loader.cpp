// Modules are shared objects that the program loads with dlopen, not helper
// programs: the HTTP client takes callbacks from its caller (a request body
// read piece by piece, upload progress, a rewind before a redirect is
// followed) and the clone reports progress and asks whether to stop while it
// runs. In one process these stay plain function calls, and a module costs
// one dlopen; a helper program would need a protocol of its own for each of
// them, and a second process start per command.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capability/capability.h"
#include "capability/module_entry.h"
#include "capability/module_settings.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

using EntryFunction = const rirederud::capability::ModuleEntry* (*)();

extern "C" {
// Defined when a module's code is linked into the executable itself, as in
// tests and benchmarks; then no file is loaded.
const rirederud::capability::ModuleEntry* rirederud_http_module() __attribute__((weak));
const rirederud::capability::ModuleEntry* rirederud_git_module() __attribute__((weak));
}

namespace rirederud::capability {
namespace {

namespace fs = std::filesystem;

struct ModuleFacts {
  const char* description;
  const char* file;
  const char* entry_name;
  EntryFunction linked;
};

ModuleFacts facts_of(Capability capability) {
  switch (capability) {
    case Capability::http:
      return {"HTTP client", http_module_file, "rirederud_http_module", &rirederud_http_module};
    case Capability::git:
      return {"git", git_module_file, "rirederud_git_module", &rirederud_git_module};
  }
  return {"unknown", "", "", nullptr};
}

fs::path running_program() {
#ifdef __APPLE__
  char path[4096];
  std::uint32_t size = sizeof path;
  if (_NSGetExecutablePath(path, &size) != 0) return {};
  std::error_code ignored;
  return fs::canonical(path, ignored);
#else
  std::error_code ignored;
  return fs::read_symlink("/proc/self/exe", ignored);
#endif
}

std::vector<fs::path> module_directories() {
  const fs::path program_directory = running_program().parent_path();
  if (program_directory.empty()) return {};
  return {(program_directory / installed_module_directory).lexically_normal(),
          program_directory / build_tree_module_directory};
}

// dlerror's text, kept to one line.
std::string loader_error() {
  const char* text = dlerror();
  std::string line = text != nullptr ? text : "unknown error";
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  return line;
}

}  // namespace

Result<const void*> provide(Capability capability) {
  const ModuleFacts facts = facts_of(capability);
  const std::string what = std::string("cannot load the ") + facts.description + " module ";
  EntryFunction entry = facts.linked;
  std::string origin = "linked in";
  if (entry == nullptr) {
    const std::vector<fs::path> directories = module_directories();
    fs::path file;
    for (const auto& directory : directories) {
      std::error_code ignored;
      if (fs::exists(directory / facts.file, ignored)) {
        file = directory / facts.file;
        break;
      }
    }
    if (file.empty()) {
      std::string places;
      for (const auto& directory : directories)
        places += (places.empty() ? "" : " nor ") + directory.string();
      return make_error(what + facts.file + ": it is in neither " + places);
    }
    origin = file.string();
    // Every symbol is bound now, so that a broken module fails here, before
    // the command has done anything, rather than in the middle of its work.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return make_error(what + facts.file + ": " + loader_error());
    entry = reinterpret_cast<EntryFunction>(dlsym(handle, facts.entry_name));
    if (entry == nullptr) return make_error(what + origin + ": it has no entry " + facts.entry_name);
  }
  const ModuleEntry* given = entry();
  if (given == nullptr || given->interface_stamp == nullptr ||
      std::strcmp(given->interface_stamp, interface_stamp) != 0) {
    return make_error(what + origin + ": it belongs to another build of the program");
  }
  return given->functions;
}

}  // namespace rirederud::capability
