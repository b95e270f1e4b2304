/*
 * Shows a command tree in help and messages: its sub-command words sorted, and an option's short,
 * long or combined name.
 */
#include "cli/command_tree.h"

#include <algorithm>

namespace rirederud::cli {

std::vector<std::string> sorted_subcommand_words(const CommandSpec& command) {
  std::vector<std::string> words;
  for (const auto& subcommand : command.subcommands) words.push_back(subcommand.word);
  std::sort(words.begin(), words.end());
  return words;
}

std::string option_display_name(const OptionSpec& option) {
  std::string name;
  if (option.short_name != 0) name = std::string("-") + option.short_name;
  // With both forms this gives "-e, --email"; with only the long form it gives "--name".
  if (!option.long_name.empty()) name += (name.empty() ? "--" : ", --") + option.long_name;
  return name;
}

}  // namespace rirederud::cli
