#pragma once

#include <string>
#include <vector>

#include "cli/command_tree.h"

namespace rirederud::cli::docs {

// What the value of an option names, so that shells can offer the right words.
enum class ValueHint { none, zip_file, directory };

// One command of the tree as the documentation and the completion scripts see
// it: the words that lead to it and every option the parser accepts once it is
// active (its own, those of the commands above it and the help option).
struct CommandNode {
  std::vector<std::string> path;
  const CommandSpec* spec = nullptr;
  std::vector<const OptionSpec*> options;
};

// Every command of the tree, the top level first, each command before its
// sub-commands, in declaration order.
std::vector<CommandNode> command_nodes(const CommandSpec& root);

// The words of a path joined by blanks ("user create"); empty for the top level.
std::string joined(const std::vector<std::string>& path, const std::string& separator = " ");

ValueHint value_hint(const std::vector<std::string>& path, const OptionSpec& option);

}  // namespace rirederud::cli::docs
