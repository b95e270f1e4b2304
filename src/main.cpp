/*
 * Program entry point. It gathers terminal facts, build settings, the environment, the working
 * directory, the colour decision and the program name into a Context. It then hands every argument
 * after the program name to cli::run and returns its status as the exit code.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "build_settings.h"
#include "cli/run.h"
#include "term/color.h"

extern char** environ;

namespace {

// Entries without '=' are skipped. Each entry is split at its first '=', so "A=b=c" gives key A
// and value "b=c".
rirederud::Environment process_environment() {
  rirederud::Environment environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    environment.set(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

// The last element of the path the program was started by, trailing slashes ignored.
std::string program_name_from(std::string_view invoked_as) {
  while (invoked_as.size() > 1 && invoked_as.back() == '/') invoked_as.remove_suffix(1);
  // Examples: "/usr/bin/tool/" gives "tool", and "/" stays "/" because one slash is kept. An empty
  // name gives ".".
  if (invoked_as.empty()) return ".";
  auto slash = invoked_as.rfind('/');
  if (slash == std::string_view::npos || invoked_as.size() == 1) return std::string(invoked_as);
  return std::string(invoked_as.substr(slash + 1));
}

// The width is taken from standard input's terminal. When that query fails or reports zero
// columns, 80 is used.
int terminal_width_of_stdin() {
  winsize size{};
  if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  rirederud::Context context(std::cout, std::cerr);
  context.terminal.stdin_is_terminal = isatty(STDIN_FILENO) == 1;
  context.terminal.stdout_is_terminal = isatty(STDOUT_FILENO) == 1;
  context.terminal.stderr_is_terminal = isatty(STDERR_FILENO) == 1;
  context.terminal.width = terminal_width_of_stdin();
  context.build = {rirederud::build::api_base_url, rirederud::build::console_base_url,
                   rirederud::build::templates_repo_url};
  context.env = process_environment();
  // A failing current_path leaves the working directory empty instead of throwing.
  std::error_code ignored;
  context.working_directory = std::filesystem::current_path(ignored);
  const auto color = rirederud::term::decide_color(context.env, context.terminal.stdout_is_terminal);
  context.color_allowed = color.allowed;
  context.color_enabled = color.enabled;
  if (argc > 0) context.program_name = program_name_from(argv[0]);
  // Pauses go through this hook instead of sleeping directly.
  context.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };

  // With argc 0 the list is empty; otherwise argv[0] is dropped.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto status = rirederud::cli::run(context, arguments);
  std::cout.flush();
  return static_cast<int>(status);
}
