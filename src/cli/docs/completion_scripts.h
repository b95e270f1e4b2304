#pragma once

#include <string>

#include "cli/command_tree.h"

namespace rirederud::cli::docs {

// Completion scripts for the program's command tree: command and sub-command
// words, every option a command accepts, and file or directory names for the
// values that name them. `program` is the command word the script completes.
std::string bash_completion(const CommandSpec& root, const std::string& program);
std::string zsh_completion(const CommandSpec& root, const std::string& program);
std::string fish_completion(const CommandSpec& root, const std::string& program);

// `text` inside single quotes for bash and zsh.
std::string posix_single_quoted(const std::string& text);

// "_" and the program word with every character other than a letter or digit
// made "_": the name of the completion function.
std::string shell_function_name(const std::string& program);

}  // namespace rirederud::cli::docs
