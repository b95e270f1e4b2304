#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace rirederud {

// What a handler returns; main turns it into the process exit status.
enum class ExitStatus { ok = 0, failed = 1 };

// The three fixed addresses of a build.
struct BuildSettings {
  std::string api_base_url;
  std::string console_base_url;
  std::string templates_repo_url;
};

struct TerminalFacts {
  bool stdin_is_terminal = false;
  bool stdout_is_terminal = false;
  bool stderr_is_terminal = false;
  // Columns of the terminal on standard input; 80 when it cannot be read.
  int width = 80;
};

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string> variables) : variables_(std::move(variables)) {}

  // The value when the variable is set (possibly empty), nothing when unset.
  std::optional<std::string> get(const std::string& name) const {
    auto found = variables_.find(name);
    if (found == variables_.end()) return std::nullopt;
    return found->second;
  }
  // The value, or the empty text when unset.
  std::string value_or_empty(const std::string& name) const { return get(name).value_or(std::string{}); }
  void set(const std::string& name, std::string value) { variables_[name] = std::move(value); }
  void unset(const std::string& name) { variables_.erase(name); }
  const std::map<std::string, std::string>& all() const { return variables_; }

 private:
  std::map<std::string, std::string> variables_;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Everything a handler may look at or vary, gathered once per run by main and
// built by hand in tests.
struct Context {
  Context(std::ostream& out_stream, std::ostream& err_stream) : out(out_stream), err(err_stream) {}

  std::ostream& out;
  std::ostream& err;
  // Descriptors for terminal work (hidden read, background query); tests pass a
  // pseudo-terminal here.
  int stdin_fd = 0;
  int stdout_fd = 1;
  TerminalFacts terminal;
  // Both decided once before the banner. Coloured spans and lines: off for
  // NO_COLOR, TERM=dumb, or piped stdout.
  bool color_enabled = false;
  // Tables, the README and the zip status lines are coloured in a pipe too;
  // they go plain only when NO_COLOR or TERM=dumb asks for no colour at all.
  bool color_allowed = true;
  BuildSettings build;
  Environment env;
  // Relative paths given on the command line are resolved against this.
  std::filesystem::path working_directory;
  // The last element of the path the program was started by.
  std::string program_name = "rirederud";
  Clock now = [] { return std::chrono::system_clock::now(); };
  Sleeper sleep;
};

}  // namespace rirederud
