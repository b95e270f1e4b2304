#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "cli/command_tree.h"
#include "core/result.h"

namespace rirederud::cli::docs {

// The hand-written parts of the manual page, in the markup of roff.h.
struct ManText {
  // What the program is for; the DESCRIPTION section.
  std::string description;
  // One text per command that runs something, keyed by its words joined with
  // "-" ("user-create").
  std::map<std::string, std::string> commands;
  // Sections after the commands (environment, files, exit status...), each
  // starting with its "# NAME" line.
  std::string closing_sections;
};

// Reads description.txt, sections.txt and commands/<words>.txt from `directory`.
Result<ManText> read_man_text(const std::filesystem::path& directory);

// The manual page in roff. Fails when a command lacks its hand-written text
// or a text names no command, so that the page never goes out of step with
// the command table.
Result<std::string> man_page(const CommandSpec& root, const ManText& text, const std::string& program,
                             const std::string& version);

}  // namespace rirederud::cli::docs
