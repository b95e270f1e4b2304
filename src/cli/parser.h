#pragma once

#include <string>
#include <vector>

#include "cli/command_tree.h"

namespace rirederud::cli {

// A command on the chain from the top level down to the chosen command, with
// what the command line said about each of its options.
struct ActiveCommand {
  const CommandSpec* command = nullptr;
  std::vector<OptionValue> values;
};

struct ParseRequest {
  const CommandSpec* root = nullptr;
  // The name help output shows for the top level.
  std::string program_name;
  // Columns available to help output.
  int terminal_width = 80;
  // The words after the program word.
  std::vector<std::string> words;
};

enum class ParseKind { parsed, help_requested, refused };

struct ParseOutcome {
  ParseKind kind = ParseKind::refused;
  // The help text for a help request, each line ended; the one-line message
  // for a refusal, without a line end.
  std::string text;
  // Starts with the top level; its last element is the chosen command.
  std::vector<ActiveCommand> chain;
};

// Matches the words against the tree. Prints nothing and runs no handler.
ParseOutcome parse_command_line(const ParseRequest& request);

}  // namespace rirederud::cli
