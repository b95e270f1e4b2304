/*
 * Builds a fish completion script. The _fact function prints, per path, the sub-command words or
 * the value-taking short letters or long names. The _path function walks the typed tokens through
 * _fact and prints the current path, with "!" after a stray word or "--" past the end of options.
 * Sub-command words are offered only when _at finds an exact path match, so they stop after a
 * stray word or "--". Options are offered while the path matches once a trailing "!" is stripped.
 * Disk values come from the _directories and _zip_files functions, since file completion is turned
 * off for the command.
 */
#include <sstream>

#include "cli/docs/command_paths.h"
#include "cli/docs/completion_scripts.h"

namespace rirederud::cli::docs {
namespace {

// Backslash-escapes quotes and backslashes inside single quotes, as fish reads them. For example,
// it's becomes 'it\'s'.
std::string fish_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// Writes a case arm only for a fact that has words. A missing arm prints nothing, so the contains
// tests in the path walk simply fail.
void write_facts(std::ostream& script, const std::string& function, const std::vector<CommandNode>& nodes) {
  script << "# Prints one fact of a command path, one word a line: its sub-command words,\n"
            "# or the short letters or long names of the options that take a value.\n"
         << "function " << function << "_fact --argument-names path fact\n"
         << "    switch \"$path:$fact\"\n";
  for (const auto& node : nodes) {
    std::string path = joined(node.path);
    std::vector<std::string> shorts;
    std::vector<std::string> longs;
    for (const auto* option : node.options) {
      if (option->kind != OptionKind::value) continue;
      // Builds a one-character string from the letter.
      if (option->short_name != 0) shorts.emplace_back(1, option->short_name);
      if (!option->long_name.empty()) longs.push_back(option->long_name);
    }
    auto subcommands = sorted_subcommand_words(*node.spec);
    // Each pair holds its own copy of the vector, so the loop sees three named word lists.
    for (const auto& [fact, words] :
         {std::pair{"subcommands", subcommands}, std::pair{"shorts", shorts}, std::pair{"longs", longs}}) {
      if (words.empty()) continue;
      script << "        case " << fish_quoted(path + ":" + fact) << "\n"
             << "            string join \\n -- " << joined(words) << "\n";
    }
  }
  script << "    end\nend\n\n";
}

// The walk mirrors the parser: options may come anywhere, "--" ends option
// and command words, a value option takes the next word unless its value is
// attached, and a plain word is a sub-command only before any other plain
// word. Prints the command path, "!" after it when a stray word was met, or
// "--" when completion is past the end of options.
constexpr const char* path_function_body = R"(    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l path ''
    set -l expect 0
    set -l stray ''
    for token in $tokens
        if test $expect = 1
            set expect 0
            continue
        end
        switch $token
            case '--'
                echo -- '--'
                return
            case '---*'
                set stray '!'
            case '--*=*'
            case '--*'
                if contains -- (string sub -s 3 -- $token) (@_fact "$path" longs)
                    set expect 1
                end
            case '-?*'
                set -l letters (string split '' -- (string sub -s 2 -- $token))
                set -l shorts (@_fact "$path" shorts)
                for i in (seq (count $letters))
                    if contains -- $letters[$i] $shorts
                        test $i -eq (count $letters); and set expect 1
                        break
                    end
                end
            case '*'
                if test -z "$stray"; and contains -- $token (@_fact "$path" subcommands)
                    set path (string trim -- "$path $token")
                else
                    set stray '!'
                end
        end
    end
    echo -- "$path$stray"
)";

// Candidates for a value naming a directory or a zip file; the word under the
// cursor may carry its option ("--source=dir").
constexpr const char* value_functions = R"fish(function @_value_prefix
    string replace -r -- '^-[^=]*=' '' "$(commandline -ct)"
end

function @_directories
    set -l prefix (@_value_prefix)
    for path in $prefix*/
        echo -- $path
    end
end

function @_zip_files
    set -l prefix (@_value_prefix)
    for path in $prefix*/ $prefix*.zip
        echo -- $path
    end
end

)fish";

// Replaces each '@' with the function name and resumes the search after the inserted text, so the
// name is never rescanned.
std::string with_function_name(std::string text, const std::string& function) {
  for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + function.size())) {
    text.replace(at, 1, function);
  }
  return text;
}

// A value option gets -x, so it needs an argument and offers no files. Directory and zip values
// add an -a that calls the matching candidate function, and free-text values offer nothing.
std::string option_line(const std::string& program, const std::string& function, const std::string& condition,
                        const std::vector<std::string>& path, const OptionSpec& option) {
  std::string line = "complete -c " + program + " -n " + fish_quoted(condition);
  if (option.short_name != 0) line += std::string(" -s ") + option.short_name;
  if (!option.long_name.empty()) line += " -l " + option.long_name;
  if (option.kind == OptionKind::value) {
    switch (value_hint(path, option)) {
      case ValueHint::zip_file:
        line += " -x -a " + fish_quoted("(" + function + "_zip_files)");
        break;
      case ValueHint::directory:
        line += " -x -a " + fish_quoted("(" + function + "_directories)");
        break;
      case ValueHint::none:
        line += " -x";
        break;
    }
  }
  // Every line ends with the option's description, quoted for fish.
  return line + " -d " + fish_quoted(option.description) + "\n";
}

}  // namespace

std::string fish_completion(const CommandSpec& root, const std::string& program) {
  // Drops the leading "_" of shell_function_name and adds "__". For example, program "rirederud"
  // gives "__rirederud".
  auto function = "__" + shell_function_name(program).substr(1);
  auto nodes = command_nodes(root);
  std::ostringstream script;
  script << "# fish completion for " << program << "; generated from its command table.\n\n";
  write_facts(script, function, nodes);
  script << "function " << function << "_path\n"
         << with_function_name(path_function_body, function) << "end\n\n";
  script << "# True when the command path under the cursor is the one given.\n"
         << "function " << function << "_at --argument-names path\n"
         << "    test (" << function << "_path) = \"$path\"\n"
         << "end\n\n";
  script << with_function_name(value_functions, function);
  // Turns off file completion for the whole command, so files and directories come only from the
  // value functions.
  script << "complete -c " << program << " -f\n";
  for (const auto& node : nodes) {
    // The condition needs the exact path, so "deploy!" or "--" from the path function offers no
    // sub-command words.
    std::string condition = function + "_at " + posix_single_quoted(joined(node.path));
    for (const auto& sub : node.spec->subcommands) {
      script << "complete -c " << program << " -n " << fish_quoted(condition) << " -a " << sub.word << " -d "
             << fish_quoted(sub.description) << "\n";
    }
  }
  for (const auto& node : nodes) {
    // Options stay on offer after a stray word, as the parser still reads them.
    std::string path = joined(node.path);
    // Trimming only a trailing "!" keeps options on offer after a stray word. The "--" printed
    // after end of options matches no path, not even the top level's empty one, so no options are
    // offered there.
    std::string condition = "string match -q -- " + posix_single_quoted(path) + " (string trim -r -c ! -- (" +
                            function + "_path))";
    for (const auto* option : node.options)
      script << option_line(program, function, condition, node.path, *option);
  }
  return script.str();
}

}  // namespace rirederud::cli::docs
