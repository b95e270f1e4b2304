// Writes the manual page and the shell completion scripts from the command
// table, so that neither can drift from what the parser accepts.
//   rirederud-docgen man <man-text-directory> <version> <output>
//   rirederud-docgen bash|zsh|fish <output>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/docs/completion_scripts.h"
#include "cli/docs/man_page.h"
#include "core/atomic_file.h"

namespace {

namespace docs = rirederud::cli::docs;
constexpr const char* program = "rirederud";

int usage() {
  std::cerr << "usage: rirederud-docgen man <man-text-directory> <version> <output>\n"
               "       rirederud-docgen bash|zsh|fish <output>\n";
  return 2;
}

// Written beside the output and moved over it, so that a failed run never
// leaves a half-written file for the build to install.
int write_file(const std::filesystem::path& output, const std::string& text) {
  if (auto written = rirederud::replace_file(output, text, 0644, rirederud::NewFileMode::less_umask);
      !written) {
    std::cerr << "rirederud-docgen: cannot write " << output.string() << ": " << written.error().message
              << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string kind = argv[1];
  const auto& table = rirederud::cli::command_table();
  if (kind == "man") {
    if (argc != 5) return usage();
    auto text = docs::read_man_text(argv[2]);
    if (!text) {
      std::cerr << "rirederud-docgen: " << text.error().message << "\n";
      return 1;
    }
    auto page = docs::man_page(table, *text, program, argv[3]);
    if (!page) {
      std::cerr << "rirederud-docgen: " << page.error().message << "\n";
      return 1;
    }
    return write_file(argv[4], *page);
  }
  if (argc != 3) return usage();
  if (kind == "bash") return write_file(argv[2], docs::bash_completion(table, program));
  if (kind == "zsh") return write_file(argv[2], docs::zsh_completion(table, program));
  if (kind == "fish") return write_file(argv[2], docs::fish_completion(table, program));
  return usage();
}
