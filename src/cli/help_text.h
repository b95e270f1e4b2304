#pragma once

#include <string>
#include <vector>

#include "cli/command_tree.h"

namespace rirederud::cli {

// The built-in help option every command accepts.
const OptionSpec& help_option();

// The help of the last command of `chain` (which starts with the top level),
// every line ended by a line feed. Descriptions wrap to `terminal_width`.
std::string help_text(const std::vector<const CommandSpec*>& chain, const std::string& program_name,
                      int terminal_width);

// Breaks `text` into lines of at most `width` bytes (at least 10) at blanks,
// cutting longer words with a hyphen; continuation lines start with `indent`.
std::string wrap_text(const std::string& text, int width, const std::string& indent);

}  // namespace rirederud::cli
