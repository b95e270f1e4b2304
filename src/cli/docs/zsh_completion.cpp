/*
 * Builds a zsh completion script with one function per command node, named by the base name and
 * the path joined with "_". For example, path {"user","create"} gives "_rirederud_user_create". A
 * leaf function only calls _arguments with its option specs. A function for a command with
 * sub-commands also runs _arguments -C with states: the first word is offered from the sub-command
 * words through _describe, and the rest is sent to that sub-command's function. The file ends by
 * running the function when autoloaded, or by registering it with compdef when sourced.
 */
#include <sstream>

#include "cli/docs/command_paths.h"
#include "cli/docs/completion_scripts.h"

namespace rirederud::cli::docs {
namespace {

// Brackets and colons separate the fields of an _arguments entry.
std::string spec_escaped(const std::string& text) {
  // Backslash-escapes "[", "]", ":" and "\" so a description cannot end its field early.
  std::string escaped;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Returns the ":message:action" fields. With no hint the action is a blank, so zsh shows the
// message but offers no words.
std::string value_action(const std::vector<std::string>& path, const OptionSpec& option) {
  switch (value_hint(path, option)) {
    case ValueHint::zip_file:
      return ":zip file:_files -g '*.zip'";
    case ValueHint::directory:
      return ":directory:_files -/";
    case ValueHint::none:
      break;
  }
  return ":" + spec_escaped(option.long_name.empty() ? std::string("value") : option.long_name) + ": ";
}

// One _arguments entry; the help option also ends all completion.
std::string argument_spec(const std::vector<std::string>& path, const OptionSpec& option, bool is_help) {
  std::vector<std::string> forms;
  if (option.short_name != 0) forms.push_back(std::string("-") + option.short_name);
  if (!option.long_name.empty()) forms.push_back("--" + option.long_name);
  bool takes_value = option.kind == OptionKind::value;
  std::string tail = "[" + spec_escaped(option.description) + "]";
  if (takes_value) tail += value_action(path, option);

  // Help's "(- *)" stops all other options and arguments once it is typed. An option with two
  // forms excludes both after either is used, so "-o" and "--overwrite" are not offered again.
  std::string exclusions = is_help ? "(- *)" : (forms.size() > 1 ? "(" + joined(forms) + ")" : "");
  std::string prefix = exclusions.empty() ? "" : posix_single_quoted(exclusions);
  std::string suffixes;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // "-s+" takes "-sdir" and "-s dir"; "--source=" takes "--source=dir" and "--source dir".
    std::string form = forms[i] + (takes_value ? (forms[i].starts_with("--") ? "=" : "+") : "");
    suffixes += (i == 0 ? "" : ",") + form;
  }
  // The brace list stays unquoted so zsh expands it into one spec per form, each with the quoted
  // exclusions and tail. For example, '(-s --source)'{-s+,--source=}'[desc]:directory:_files -/'.
  std::string words = forms.size() > 1 ? "{" + suffixes + "}" : suffixes;
  // A single form needs no braces, so the whole spec is quoted at once.
  if (forms.size() == 1) return posix_single_quoted(exclusions + words + tail);
  return prefix + words + posix_single_quoted(tail);
}

void write_function(std::ostream& script, const std::string& base, const CommandNode& node) {
  std::string function = base + (node.path.empty() ? "" : "_" + joined(node.path, "_"));
  bool has_subcommands = !node.spec->subcommands.empty();
  script << function << "() {\n";
  if (has_subcommands) {
    script << "  local curcontext=$curcontext state state_descr line ret=1\n"
           << "  typeset -A opt_args\n"
           << "  _arguments -C";
  } else {
    script << "  _arguments";
  }
  for (const auto* option : node.options) {
    // The help option comes first in node.options because command_nodes starts the inherited list
    // with it.
    script << " \\\n    " << argument_spec(node.path, *option, option == node.options.front());
  }
  if (!has_subcommands) {
    script << "\n}\n\n";
    return;
  }
  // The context name is the base without its "_", plus the path joined with "-".
  std::string context_name = base.substr(1) + (node.path.empty() ? "" : "-" + joined(node.path, "-"));
  // '1:command:->command' sends the first word to the command state. The "::" in
  // '*::argument:->argument' narrows $words to the remaining words, so $words[1] is the
  // sub-command word.
  script << " \\\n    '1:command:->command' \\\n    '*::argument:->argument' && ret=0\n"
         << "  case $state in\n"
         << "    (command)\n"
         << "      local -a commands\n"
         << "      commands=(\n";
  for (const auto& sub : node.spec->subcommands) {
    script << "        " << posix_single_quoted(sub.word + ":" + sub.description) << "\n";
  }
  script << "      )\n"
         << "      _describe -t commands " << posix_single_quoted(context_name + " command")
         << " commands && ret=0\n"
         << "      ;;\n"
         << "    (argument)\n"
         << "      curcontext=${curcontext%:*:*}:" << context_name << "-$words[1]:\n"
         << "      case $words[1] in\n";
  for (const auto& sub : node.spec->subcommands) {
    // Each arm calls the function write_function writes for that sub-command, named by adding "_"
    // and the word.
    script << "        (" << sub.word << ") " << function << "_" << sub.word << " && ret=0 ;;\n";
  }
  script << "      esac\n"
         << "      ;;\n"
         << "  esac\n"
         << "  return ret\n"
         << "}\n\n";
}

}  // namespace

std::string zsh_completion(const CommandSpec& root, const std::string& program) {
  auto function = shell_function_name(program);
  std::ostringstream script;
  script << "#compdef " << program << "\n\n"
         << "# zsh completion for " << program << "; generated from its command table.\n\n";
  // Nodes come parents first, so each dispatching function appears before the functions it calls.
  // They are only resolved at completion time.
  for (const auto& node : command_nodes(root)) write_function(script, function, node);
  // Autoloaded from fpath the file is the completion function's body; sourced,
  // it registers the function instead.
  script << "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n"
         << "  " << function << " \"$@\"\n"
         << "else\n"
         << "  compdef " << function << " " << program << "\n"
         << "fi\n";
  return script.str();
}

}  // namespace rirederud::cli::docs
