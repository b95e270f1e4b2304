/*
 * Matches command-line words against a command tree in one forward pass. Parser enters the root on
 * construction; run then feeds each word to step, which descends into a sub-command, records a
 * stray word, or hands option text to long_option or short_options. Those locate the option with
 * find and store its value through apply into the slot of the command that declares it. refuse and
 * show_help set finished_, which stops the loop at once; otherwise finish fills defaults, checks
 * required options and insists the chosen command has no further sub-commands.
 */
#include "cli/parser.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "cli/help_text.h"
#include "cli/quoted_value.h"
#include "cli/runes.h"
#include "cli/suggestion.h"

namespace rirederud::cli {
namespace {

// A lone '-' and words starting with three dashes are not options and go through as plain words;
// '--' itself is not an option here, so step and apply check for it separately.
bool looks_like_option(std::string_view word) {
  if (word.size() > 1 && word[0] == '-' && word[1] != '-') return true;
  return word.size() > 2 && word[0] == '-' && word[1] == '-' && word[2] != '-';
}

std::string quoted_name(const OptionSpec& option) { return "`" + option_display_name(option) + "'"; }

// "a, b or c" for the sorted sub-command words.
std::string list_of_commands(const std::vector<std::string>& words) {
  std::string listed;
  for (std::size_t index = 0; index + 1 < words.size(); ++index)
    listed += (index == 0 ? "" : ", ") + words[index];
  return listed + " or " + words.back();
}

// A located option: the command on the chain that declares it and its index
// there, or the built-in help option.
struct FoundOption {
  const OptionSpec* spec = nullptr;
  std::size_t chain_index = 0;
  std::size_t option_index = 0;
  bool is_help = false;
};

class Parser {
 public:
  explicit Parser(const ParseRequest& request) : request_(request) { enter(*request.root); }

  ParseOutcome run() {
    while (position_ < request_.words.size() && !finished_) step(request_.words[position_++]);
    if (!finished_) finish();
    outcome_.chain = std::move(chain_);
    return std::move(outcome_);
  }

 private:
  void enter(const CommandSpec& command) {
    chain_.push_back({&command, std::vector<OptionValue>(command.options.size())});
  }

  const CommandSpec& active() const { return *chain_.back().command; }

  void refuse(std::string message) {
    outcome_.kind = ParseKind::refused;
    outcome_.text = std::move(message);
    finished_ = true;
  }

  void show_help() {
    std::vector<const CommandSpec*> commands;
    for (const auto& entry : chain_) commands.push_back(entry.command);
    outcome_.kind = ParseKind::help_requested;
    outcome_.text = help_text(commands, request_.program_name, request_.terminal_width);
    finished_ = true;
  }

  void step(const std::string& word) {
    // Every word after '--' becomes a stray word unread, even one that looks like an option or
    // matches a sub-command, and scanning ends.
    if (word == "--") {
      stray_words_.insert(stray_words_.end(), request_.words.begin() + static_cast<std::ptrdiff_t>(position_),
                          request_.words.end());
      position_ = request_.words.size();
      return;
    }
    if (!looks_like_option(word)) return plain_word(word);
    if (word[1] == '-') return long_option(std::string_view(word).substr(2));
    short_options(std::string_view(word).substr(1));
  }

  void plain_word(const std::string& word) {
    // Once any stray word has been seen, later words can no longer select a sub-command. A leaf
    // command keeps stray words without complaint, since finish reports them only when a
    // sub-command is still needed.
    if (!active().subcommands.empty() && stray_words_.empty()) {
      for (const auto& subcommand : active().subcommands) {
        if (subcommand.word == word) return enter(subcommand);
      }
    }
    stray_words_.push_back(word);
  }

  // Searches from the deepest command up to the root, so a lower command's option hides an
  // ancestor's option of the same name, and a declared 'h' or 'help' is found before the built-in
  // help option.
  std::optional<FoundOption> find(auto matches) const {
    for (std::size_t chain_index = chain_.size(); chain_index-- > 0;) {
      const auto& options = chain_[chain_index].command->options;
      for (std::size_t option_index = 0; option_index < options.size(); ++option_index) {
        if (matches(options[option_index]))
          return FoundOption{&options[option_index], chain_index, option_index};
      }
    }
    if (matches(help_option())) return FoundOption{&help_option(), 0, 0, true};
    return std::nullopt;
  }

  // Everything after the first '=' is attached: '--out=' attaches an empty value and '--out=a=b'
  // attaches 'a=b'.
  void long_option(std::string_view text) {
    std::optional<std::string> attached;
    auto equals = text.find('=');
    if (equals != std::string_view::npos) {
      attached = std::string(text.substr(equals + 1));
      text = text.substr(0, equals);
    }
    auto found =
        find([&](const OptionSpec& option) { return !option.long_name.empty() && option.long_name == text; });
    if (!found) return refuse("unknown flag `" + std::string(text) + "'");
    apply(*found, true, attached);
  }

  // '-o=value' attaches only when the first letter is one byte. Example with flag v and value
  // option o: '-vo file' sets v and lets o take 'file'; '-ov' gives o the value 'v'; '-vx' with
  // unknown x sets v, then refuses.
  void short_options(std::string_view letters) {
    std::optional<std::string> attached;
    if (letters.size() > 1 && letters[1] == '=') {
      attached = std::string(letters.substr(2));
      letters = letters.substr(0, 1);
    } else {
      // A value option first in its word takes the rest of the word ("-sdist").
      auto first = decode_rune(letters);
      if (first.length < letters.size()) {
        auto found = find_short(first.value);
        if (found && found->spec->kind == OptionKind::value) {
          attached = std::string(letters.substr(first.length));
          letters = letters.substr(0, first.length);
        }
      }
    }
    while (!letters.empty() && !finished_) {
      auto rune = decode_rune(letters);
      letters.remove_prefix(rune.length);
      auto found = find_short(rune.value);
      if (!found) return refuse("unknown flag `" + encode_rune(rune.value) + "'");
      // Only the last letter of a group may take the next word as its value.
      apply(*found, letters.empty(), attached);
      attached.reset();
    }
  }

  // Matches when the code point equals the option's letter read as an unsigned byte.
  std::optional<FoundOption> find_short(char32_t letter) const {
    return find([&](const OptionSpec& option) {
      return option.short_name != 0 && static_cast<unsigned char>(option.short_name) == letter;
    });
  }

  // position_ advances past a value taken from the next word, so run does not see it again. A
  // value beginning with a double quote must be one complete quoted string and is replaced by its
  // content; other values are kept as typed.
  void apply(const FoundOption& found, bool may_take_next_word, const std::optional<std::string>& attached) {
    const OptionSpec& option = *found.spec;
    if (option.kind == OptionKind::flag) {
      if (attached) return refuse("bool flag " + quoted_name(option) + " cannot have an argument");
      if (found.is_help) return show_help();
      chain_[found.chain_index].values[found.option_index].given = true;
      return;
    }
    std::string value;
    if (attached) {
      value = *attached;
    } else if (may_take_next_word && position_ < request_.words.size()) {
      value = request_.words[position_++];
      if (looks_like_option(value)) {
        return refuse("expected argument for flag " + quoted_name(option) + ", but got option `" + value +
                      "'");
      }
      if (value == "--") {
        return refuse("expected argument for flag " + quoted_name(option) + ", but got double dash `--'");
      }
    } else {
      return refuse("expected argument for flag " + quoted_name(option));
    }
    if (!value.empty() && value.front() == '"') {
      auto unquoted = unquote(value);
      if (!unquoted) {
        return refuse("invalid argument for flag " + quoted_name(option) +
                      " (expected string): invalid syntax");
      }
      value = std::move(*unquoted);
    }
    auto& slot = chain_[found.chain_index].values[found.option_index];
    slot.given = true;
    slot.text = std::move(value);
  }

  // Defaults are filled before the required check but do not set given, so a required option with
  // a default still counts as missing when it was not typed.
  void finish() {
    apply_defaults();
    if (auto missing = missing_required(); !missing.empty()) return refuse(required_message(missing));
    if (active().subcommands.empty()) {
      outcome_.kind = ParseKind::parsed;
      return;
    }
    refuse(command_message());
  }

  void apply_defaults() {
    for (auto& entry : chain_) {
      for (std::size_t index = 0; index < entry.values.size(); ++index) {
        const auto& option = entry.command->options[index];
        if (!entry.values[index].given && option.default_value)
          entry.values[index].text = *option.default_value;
      }
    }
  }

  std::vector<std::string> missing_required() const {
    std::vector<std::string> missing;
    for (const auto& entry : chain_) {
      for (std::size_t index = 0; index < entry.values.size(); ++index) {
        const auto& option = entry.command->options[index];
        if (option.required && !entry.values[index].given) missing.push_back(quoted_name(option));
      }
    }
    std::sort(missing.begin(), missing.end());
    return missing;
  }

  // Example: three missing names give 'the required flags A, B and C were not specified', in
  // sorted order.
  static std::string required_message(const std::vector<std::string>& missing) {
    if (missing.size() == 1) return "the required flag " + missing.front() + " was not specified";
    std::string listed;
    for (std::size_t index = 0; index + 1 < missing.size(); ++index)
      listed += (index == 0 ? "" : ", ") + missing[index];
    return "the required flags " + listed + " and " + missing.back() + " were not specified";
  }

  // Only called when the active command has sub-commands, so words is not empty. Only the first
  // stray word is judged: 'delpoy' against 'deploy' has distance 2, and 2 * 2 < 6, so it is
  // suggested.
  std::string command_message() const {
    auto words = sorted_subcommand_words(active());
    if (stray_words_.empty()) {
      if (words.size() == 1) return "Please specify the " + words.front() + " command";
      return "Please specify one command of: " + list_of_commands(words);
    }
    std::string message = "Unknown command `" + stray_words_.front() + "'";
    auto suggestion = closest_word(stray_words_.front(), words);
    if (worth_suggesting(suggestion)) return message + ", did you mean `" + suggestion.word + "'?";
    if (words.size() == 1) return message + ". You should use the " + words.front() + " command";
    return message + ". Please specify one command of: " + list_of_commands(words);
  }

  // Refers to the caller's request, which must outlive the Parser.
  const ParseRequest& request_;
  // Index of the next word to read; apply also advances it when it takes a value.
  std::size_t position_ = 0;
  // One entry per entered command, top level first; enter sizes each values vector to that
  // command's options, and the indices find returns point into it.
  std::vector<ActiveCommand> chain_;
  std::vector<std::string> stray_words_;
  ParseOutcome outcome_;
  // Set by refuse and show_help; ends run's loop and skips finish.
  bool finished_ = false;
};

}  // namespace

ParseOutcome parse_command_line(const ParseRequest& request) { return Parser(request).run(); }

}  // namespace rirederud::cli
