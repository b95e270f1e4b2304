#include "cli/docs/command_paths.h"

#include "cli/help_text.h"

namespace rirederud::cli::docs {
namespace {

void collect(const CommandSpec& command, std::vector<std::string> path,
             std::vector<const OptionSpec*> inherited, std::vector<CommandNode>& nodes) {
  for (const auto& option : command.options) inherited.push_back(&option);
  nodes.push_back({path, &command, inherited});
  for (const auto& sub : command.subcommands) {
    auto sub_path = path;
    sub_path.push_back(sub.word);
    collect(sub, sub_path, inherited, nodes);
  }
}

struct HintRule {
  const char* path;
  char short_name;
  ValueHint hint;
};

// The table does not say what a value names; these are the values that name
// something on disk.
constexpr HintRule hint_rules[] = {
    {"deploy", 'z', ValueHint::zip_file},
    {"zip", 's', ValueHint::directory},
    {"create", 'd', ValueHint::directory},
};

}  // namespace

std::vector<CommandNode> command_nodes(const CommandSpec& root) {
  std::vector<CommandNode> nodes;
  collect(root, {}, {&help_option()}, nodes);
  return nodes;
}

std::string joined(const std::vector<std::string>& path, const std::string& separator) {
  std::string text;
  for (const auto& word : path) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

ValueHint value_hint(const std::vector<std::string>& path, const OptionSpec& option) {
  if (option.kind != OptionKind::value) return ValueHint::none;
  // Options are inherited by sub-commands, so a rule holds below its command too.
  std::string words = joined(path) + " ";
  for (const auto& rule : hint_rules) {
    if (words.starts_with(std::string(rule.path) + " ") && option.short_name == rule.short_name)
      return rule.hint;
  }
  return ValueHint::none;
}

}  // namespace rirederud::cli::docs
