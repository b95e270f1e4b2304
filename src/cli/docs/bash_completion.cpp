/*
 * Builds a bash completion script from the command tree. command_nodes flattens the tree into
 * paths, each with every option the parser accepts there. write_command_facts emits a function
 * that sets a path's sub-command words, option words and value-taking options, and write_hints
 * emits one that maps a path and option to "zip" or "dir". The main function walks the typed words
 * through both of these to find the current path and any pending value option, then fills
 * COMPREPLY; complete -F registers it for the program word.
 */
#include <sstream>

#include "cli/docs/command_paths.h"
#include "cli/docs/completion_scripts.h"

namespace rirederud::cli::docs {
namespace {

// Each option adds its short form, then its long form, blank-separated. For example, short 'o' and
// long "overwrite" give "-o --overwrite". The inherited help option is included because
// node.options already holds it.
std::string option_words(const CommandNode& node) {
  std::string words;
  for (const auto* option : node.options) {
    // A blank goes in only when words is non-empty, so the list never starts with a separator.
    if (option->short_name != 0) words += std::string(words.empty() ? "" : " ") + "-" + option->short_name;
    if (!option->long_name.empty()) words += (words.empty() ? "--" : " --") + option->long_name;
  }
  return words;
}

// Bare letters with no dash, because the main body tests single letters taken from a cluster such
// as "-os".
std::string value_shorts(const CommandNode& node) {
  std::string letters;
  for (const auto* option : node.options) {
    if (option->kind == OptionKind::value && option->short_name != 0) {
      letters += std::string(letters.empty() ? "" : " ") + option->short_name;
    }
  }
  return letters;
}

// Same blank-separated format as value_shorts, so the script can match " $value_longs " against "
// name ".
std::string value_longs(const CommandNode& node) {
  std::vector<std::string> names;
  for (const auto* option : node.options) {
    if (option->kind == OptionKind::value && !option->long_name.empty()) names.push_back(option->long_name);
  }
  return joined(names);
}

// One case arm per node, keyed by the path words joined with blanks; the top level's key is '',
// which the main body passes first. Every value is single-quoted so it is assigned as one word.
void write_command_facts(std::ostream& script, const std::string& function,
                         const std::vector<CommandNode>& nodes) {
  script << "# Sets the facts of one command path for " << function
         << ": its sub-command words, the options it\n"
            "# accepts, and the options that take a value (short letters, long names).\n"
         << function << "_command() {\n"
         << "  case \"$1\" in\n";
  for (const auto& node : nodes) {
    script << "    " << posix_single_quoted(joined(node.path)) << ")\n"
           << "      subcommands=" << posix_single_quoted(joined(sorted_subcommand_words(*node.spec))) << "\n"
           << "      options=" << posix_single_quoted(option_words(node)) << "\n"
           << "      value_shorts=" << posix_single_quoted(value_shorts(node)) << "\n"
           << "      value_longs=" << posix_single_quoted(value_longs(node)) << "\n"
           << "      ;;\n";
  }
  script << "  esac\n}\n\n";
}

// Only options whose value_hint is not none get an arm. An unmatched pair prints nothing, so
// neither the zip nor the dir branch runs and COMPREPLY stays empty.
void write_hints(std::ostream& script, const std::string& function, const std::vector<CommandNode>& nodes) {
  script << "# What the value of an option names: zip, dir, or nothing for free text.\n"
         << function << "_hint() {\n"
         << "  case \"$1:$2\" in\n";
  for (const auto& node : nodes) {
    for (const auto* option : node.options) {
      auto hint = value_hint(node.path, *option);
      if (hint == ValueHint::none) continue;
      std::string patterns;
      // The pattern is path, ":", then the option form the main body stores in pending. For
      // example, path {"deploy"} and short 'z' give 'deploy:-z'.
      std::string prefix = joined(node.path) + ":";
      if (option->short_name != 0) patterns = posix_single_quoted(prefix + "-" + option->short_name);
      if (!option->long_name.empty()) {
        // With both forms the two quoted patterns are joined by "|" into one case pattern.
        patterns += (patterns.empty() ? "" : "|") + posix_single_quoted(prefix + "--" + option->long_name);
      }
      script << "    " << patterns << ") echo " << (hint == ValueHint::zip_file ? "zip" : "dir") << " ;;\n";
    }
  }
  script << "  esac\n}\n\n";
}

// The walk mirrors the parser: options may come anywhere, "--" ends option
// and command words, a value option takes the next word unless its value is
// attached, and a plain word is a sub-command only before any other plain word.
constexpr const char* main_function_body =
    R"(  local cur=${COMP_WORDS[COMP_CWORD]} path='' pending='' equals=0 stray=0 word letters letter i j
  local subcommands options value_shorts value_longs
  @_command ''
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $pending ]]; then
      # "=" breaks words, so "--source=dir" arrives as "--source" "=" "dir".
      if [[ $word == = ]]; then equals=1; continue; fi
      # A value in the next word may not look like an option.
      if ((equals)) || [[ $word != -?* || $word == ---* ]]; then pending='' equals=0; continue; fi
      pending='' equals=0
    fi
    case $word in
      --) return 0 ;;
      ---*) stray=1 ;;
      --?*)
        word=${word#--}
        if [[ " $value_longs " == *" $word "* ]]; then pending=--$word; fi
        ;;
      -?*)
        letters=${word#-}
        for ((j = 0; j < ${#letters}; j++)); do
          letter=${letters:j:1}
          if [[ " $value_shorts " == *" $letter "* ]]; then
            ((j == ${#letters} - 1)) && pending=-$letter
            break
          fi
        done
        ;;
      *)
        if ((stray == 0)) && [[ " $subcommands " == *" $word "* ]]; then
          path=${path:+$path }$word
          @_command "$path"
        else
          stray=1
        fi
        ;;
    esac
  done

  COMPREPLY=()
  if [[ -n $pending ]] && { ((equals)) || [[ $cur != -?* || $cur == ---* ]]; }; then
    [[ $cur == = ]] && cur=''
    local IFS=$'\n'
    case $(@_hint "$path" "$pending") in
      zip)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.zip' -- "$cur"))
        ;;
      dir)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
        ;;
    esac
  elif [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif ((stray == 0)) && [[ -n $subcommands ]]; then
    COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
  fi
  return 0
)";

// Replaces each '@' with the function name. The search resumes after the inserted name, so text
// just put in is never scanned again.
std::string with_function_name(std::string text, const std::string& function) {
  for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + function.size())) {
    text.replace(at, 1, function);
  }
  return text;
}

}  // namespace

// Writes the facts and hint functions first, then the main function, and ends by registering it
// for the program word.
std::string bash_completion(const CommandSpec& root, const std::string& program) {
  auto nodes = command_nodes(root);
  auto function = shell_function_name(program);
  std::ostringstream script;
  script << "# bash completion for " << program << "; generated from its command table.\n\n";
  write_command_facts(script, function, nodes);
  write_hints(script, function, nodes);
  script << function << "() {\n" << with_function_name(main_function_body, function) << "}\n\n";
  script << "complete -F " << function << " " << program << "\n";
  return script.str();
}

}  // namespace rirederud::cli::docs
