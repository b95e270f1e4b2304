#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capability/capability.h"
#include "core/context.h"

namespace rirederud::cli {

enum class OptionKind { value, flag };

struct OptionSpec {
  // 0 when the option has no one-letter form.
  char short_name = 0;
  // Empty when the option has only its one-letter form.
  std::string long_name;
  OptionKind kind = OptionKind::flag;
  bool required = false;
  std::optional<std::string> default_value;
  std::string description;
};

// What the command line said about one option.
struct OptionValue {
  bool given = false;
  // The value of a value option, given or defaulted.
  std::string text;
};

// A capability the handler uses: always, or only when one option is given.
struct Need {
  capability::Capability capability;
  // The index of that option among the command's options; none for always.
  std::optional<std::size_t> only_with_option;
};

// Receives the values of the command's options, in declaration order.
using Handler = std::function<ExitStatus(Context&, const std::vector<OptionValue>&)>;

// One node of the command tree. Options and sub-commands are kept in
// declaration order, which is also the order of option lines in help.
struct CommandSpec {
  std::string word;
  std::string description;
  std::vector<OptionSpec> options;
  std::vector<CommandSpec> subcommands;
  // Empty for a command that is accepted but does nothing.
  Handler handler;
  // Made available before the handler runs.
  std::vector<Need> needs;
};

// The sub-command words of a command in alphabetical order.
std::vector<std::string> sorted_subcommand_words(const CommandSpec& command);

// "-e, --email", "-z" or "--name", as every message and help line writes it.
std::string option_display_name(const OptionSpec& option);

}  // namespace rirederud::cli
