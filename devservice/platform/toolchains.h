#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace rirederud::devservice {

struct Runtime;
struct ChildSpec;

// The programs that build a runtime and, for interpreted ones, run it: those
// of the user who started the service, so their own installs are used.
struct Toolchain {
  // "Python 3.11.7 (/home/someone/.pyenv/versions/3.11.7/bin/python3)".
  std::string description;
  // "3.11.7".
  std::string version;
  // The full path of each program by the name the build steps use.
  std::map<std::string, std::filesystem::path, std::less<>> programs;
  // The installations the programs need outside the system's folders; a
  // sandbox shows them read-only.
  std::vector<std::filesystem::path> folders;
  // Variables the programs need to find their installation's parts.
  std::map<std::string, std::string> env;
};

// Finds programs on the service's search path and asks them what they are.
class ToolchainSearch {
 public:
  explicit ToolchainSearch(std::string search_path) : search_path_(std::move(search_path)) {}

  // The program's path on the search path; empty when it is not there.
  std::filesystem::path locate(std::string_view program) const;
  // What the program prints with these arguments, run as the service's user
  // outside any sandbox: only toolchains are asked, never a user's function.
  Result<std::string> output_of(const std::filesystem::path& program,
                                const std::vector<std::string>& args) const;

 private:
  std::string search_path_;
};

// The folders that hold the installation a program or prefix belongs to,
// nothing when it lies in the system's folders. An installation whose prefix
// is shared with other things (the home folder, ~/.local) shows only its bin
// and lib folders, never the rest of the home folder.
std::vector<std::filesystem::path> installation_folders(const std::filesystem::path& prefix);
// The prefix of an installed program: the folder above its bin folder.
std::filesystem::path prefix_of_program(const std::filesystem::path& program);

// "older" when `local` (3.11.7) is older than `wanted` (3.12) in the parts
// `wanted` names.
bool is_older_version(std::string_view local, std::string_view wanted);

// The toolchain of each runtime, looked up once on the search path the
// service started with and kept for every build and instance after.
class Toolchains {
 public:
  explicit Toolchains(std::string search_path) : search_(std::move(search_path)) {}

  Result<Toolchain> of(const Runtime& runtime);

 private:
  ToolchainSearch search_;
  std::mutex lock_;
  std::map<std::string_view, Result<Toolchain>> found_;
};

// Runs the spec's program from the toolchain when it names one of its
// programs, puts the toolchain's folders first on the spec's search path and
// shows a sandbox the toolchain's installation, read-only.
void use_toolchain(ChildSpec& spec, const Toolchain& toolchain);

// The search path of the user who started the service.
std::string service_search_path();

}  // namespace rirederud::devservice
