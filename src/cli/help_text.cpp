/*
 * Builds the help screen for a chain of commands. layout_for fixes one description column from the
 * longest option name on the chain, usage_line prints the call shape, option_line prints each
 * option with its wrapped description, and available_commands lists the sub-commands of the last
 * command. help_text runs these in that order over one Layout, so every description starts in the
 * same column.
 */
#include "cli/help_text.h"

#include <algorithm>

#include "cli/runes.h"

namespace rirederud::cli {
namespace {

constexpr int kIndentBeforeOption = 2;
constexpr int kExtraIndentOfLowerCommand = 4;
constexpr int kGapBeforeDescription = 2;
constexpr int kNarrowestWrap = 10;

// Sorted by word in byte order, so usage and command lists come out alphabetical whatever the
// declaration order; the pointers refer into command.subcommands and are valid only while that
// command lives.
std::vector<const CommandSpec*> sorted_subcommands(const CommandSpec& command) {
  std::vector<const CommandSpec*> sorted;
  for (const auto& subcommand : command.subcommands) sorted.push_back(&subcommand);
  std::sort(sorted.begin(), sorted.end(), [](auto* left, auto* right) { return left->word < right->word; });
  return sorted;
}

// Where descriptions start, one column for the whole help text.
struct Layout {
  int description_column = 0;
  int terminal_width = 80;
};

// Names are measured in runes, not bytes, and sub-command options with their extra indent so the
// column clears them too. Example: the help option alone ('help', 4 runes, with a short letter)
// gives 4 + 2 + 2 + 2 + 4 = 14; adding a lower option 'output' measures 6 + 4 = 10 and gives 20.
Layout layout_for(const std::vector<const CommandSpec*>& chain, int terminal_width) {
  int longest = 0;
  bool any_short = false;
  auto measure = [&](const OptionSpec& option, bool lower) {
    int length = static_cast<int>(decode_runes(option.long_name).size());
    if (lower) length += kExtraIndentOfLowerCommand;
    longest = std::max(longest, length);
    any_short = any_short || option.short_name != 0;
  };
  measure(help_option(), false);
  for (std::size_t index = 0; index < chain.size(); ++index) {
    for (const auto& option : chain[index]->options) measure(option, index > 0);
  }
  int column = longest + kIndentBeforeOption + kGapBeforeDescription;
  if (any_short) column += 2;
  if (longest > 0) column += 4;
  return {column, terminal_width};
}

// A name that already reaches the column still gets one blank before its description. The wrap
// width is what remains right of the column, e.g. 80 - 14 = 66, and continuation lines are
// indented to the column so they line up under the first.
std::string option_line(const OptionSpec& option, bool lower, const Layout& layout) {
  std::string line(kIndentBeforeOption + (lower ? kExtraIndentOfLowerCommand : 0), ' ');
  line += option_display_name(option);
  if (option.kind == OptionKind::value) line += '=';
  std::string description = option.description;
  if (option.default_value) description += " (default: " + *option.default_value + ")";
  if (!description.empty()) {
    int padding = std::max(1, layout.description_column - static_cast<int>(line.size()));
    line += std::string(static_cast<std::size_t>(padding), ' ');
    line += wrap_text(description, layout.terminal_width - layout.description_column,
                      std::string(static_cast<std::size_t>(layout.description_column), ' '));
  }
  return line + "\n";
}

// Up to three sub-commands are spelled out, e.g. 'run' and 'init' give ' <init | run>'; four or
// more collapse to ' <command>'.
std::string usage_line(const std::vector<const CommandSpec*>& chain, const std::string& program_name) {
  std::string line = "Usage:\n  " + program_name + " [OPTIONS]";
  for (std::size_t index = 1; index < chain.size(); ++index) {
    line += " " + chain[index]->word;
    if (!chain[index]->options.empty()) line += " [" + chain[index]->word + "-OPTIONS]";
  }
  const CommandSpec& last = *chain.back();
  if (last.subcommands.size() > 3) {
    line += " <command>";
  } else if (!last.subcommands.empty()) {
    std::string words;
    for (const auto* subcommand : sorted_subcommands(last))
      words += (words.empty() ? "" : " | ") + subcommand->word;
    line += " <" + words + ">";
  }
  return line + "\n";
}

// Descriptions start two blanks past the widest word: with 'init' and 'deploy', 'init' gets 6 - 4
// + 2 = 4 blanks.
std::string available_commands(const CommandSpec& command) {
  auto sorted = sorted_subcommands(command);
  std::size_t widest = 0;
  for (const auto* subcommand : sorted) widest = std::max(widest, subcommand->word.size());
  std::string section = "\nAvailable commands:\n";
  for (const auto* subcommand : sorted) {
    section += "  " + subcommand->word;
    if (!subcommand->description.empty()) {
      section += std::string(widest - subcommand->word.size() + 2, ' ') + subcommand->description;
    }
    section += "\n";
  }
  return section;
}

// Empty text, or text made only of blanks, yields an empty string.
std::string trim_blanks(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\v\f");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

const OptionSpec& help_option() {
  static const OptionSpec option{'h',   "help",       OptionKind::flag,
                                 false, std::nullopt, "Show this help message"};
  return option;
}

// Each round breaks at the last blank within the first limit bytes; rest stays trimmed, so that
// blank is never at index 0. A word with no blank in reach is cut to limit - 1 bytes plus a
// hyphen: with limit 10, 'abcdefghijklmno' becomes 'abcdefghi-' and 'jklmno'.
std::string wrap_text(const std::string& text, int width, const std::string& indent) {
  auto limit = static_cast<std::size_t>(std::max(width, kNarrowestWrap));
  std::vector<std::string> pieces;
  std::string rest = trim_blanks(text);
  while (rest.size() > limit) {
    auto blank = std::string_view(rest).substr(0, limit).rfind(' ');
    if (blank == std::string_view::npos) {
      pieces.push_back(rest.substr(0, limit - 1) + "-");
      rest = trim_blanks(std::string_view(rest).substr(limit - 1));
    } else {
      pieces.push_back(trim_blanks(std::string_view(rest).substr(0, blank)));
      rest = trim_blanks(std::string_view(rest).substr(blank));
    }
  }
  if (!rest.empty()) pieces.push_back(rest);
  std::string wrapped;
  for (const auto& piece : pieces) wrapped += (wrapped.empty() ? "" : "\n" + indent) + piece;
  return wrapped;
}

// chain must not be empty, since its last element is read. Only commands below the top level get
// their own option sections, each indented as a lower command.
std::string help_text(const std::vector<const CommandSpec*>& chain, const std::string& program_name,
                      int terminal_width) {
  Layout layout = layout_for(chain, terminal_width);
  std::string text = usage_line(chain, program_name);
  text += "\nHelp Options:\n" + option_line(help_option(), false, layout);
  for (std::size_t index = 1; index < chain.size(); ++index) {
    if (chain[index]->options.empty()) continue;
    text += "\n[" + chain[index]->word + " command options]\n";
    for (const auto& option : chain[index]->options) text += option_line(option, true, layout);
  }
  if (!chain.back()->subcommands.empty()) text += available_commands(*chain.back());
  return text;
}

}  // namespace rirederud::cli
