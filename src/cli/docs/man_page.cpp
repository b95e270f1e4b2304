/*
 * Renders the manual page in roff from the command table and the hand-written text that
 * read_man_text loads. man_page first checks that the commands needing text, those without
 * sub-commands below the top level keyed by words joined with "-", match the text's keys both
 * ways, and fails on any difference. It then writes the header, the description, one subsection
 * per such command in table order, and the closing sections. The synopsis and option list of each
 * subsection show only that command's own options; the help option is stated once for all.
 */
#include "cli/docs/man_page.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "cli/docs/command_paths.h"
#include "cli/docs/roff.h"
#include "core/file_io.h"

namespace rirederud::cli::docs {
namespace {

// The cast to unsigned char keeps std::toupper defined for bytes above 127.
std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A disk hint wins. Otherwise the long name is used, or "value" when there is none.
std::string placeholder(const std::vector<std::string>& path, const OptionSpec& option) {
  switch (value_hint(path, option)) {
    case ValueHint::zip_file:
      return "file";
    case ValueHint::directory:
      return "directory";
    case ValueHint::none:
      break;
  }
  return option.long_name.empty() ? "value" : option.long_name;
}

std::string option_forms(const std::vector<std::string>& path, const OptionSpec& option) {
  std::string forms;
  // "\-" makes roff print a true minus sign rather than a hyphen.
  if (option.short_name != 0) forms = std::string("\\fB\\-") + option.short_name + "\\fR";
  if (!option.long_name.empty()) {
    forms +=
        (forms.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + roff_escaped(option.long_name) + "\\fR";
  }
  if (option.kind == OptionKind::value) forms += " \\fI" + placeholder(path, option) + "\\fR";
  return forms;
}

// "rirederud zip [-s directory] [-o] ...": required options bare, others in brackets.
std::string synopsis(const std::string& program, const CommandNode& node) {
  std::string line = "\\fB" + roff_escaped(program) + " " + joined(node.path) + "\\fR";
  for (const auto& option : node.spec->options) {
    // Starts from the short form and replaces it with the long form only when short_name is 0, so
    // an option with both shows just "-s".
    std::string form = std::string("\\fB\\-") + option.short_name + "\\fR";
    if (option.short_name == 0) form = "\\fB\\-\\-" + option.long_name + "\\fR";
    if (option.kind == OptionKind::value) form += " \\fI" + placeholder(node.path, option) + "\\fR";
    // Required options stand bare and the others go in brackets, as in "[-o]".
    line += option.required ? " " + form : " [" + form + "]";
  }
  return line;
}

// Adds a full stop unless the text already ends with one; empty text stays empty.
std::string sentence(const std::string& text) {
  if (text.empty() || text.back() == '.') return roff_escaped(text);
  return roff_escaped(text + ".");
}

void write_command(std::ostream& page, const std::string& program, const CommandNode& node,
                   const std::string& hand_written) {
  // Each command gets its own subsection: a heading with its path words, its synopsis, then its
  // hand-written text as a paragraph.
  page << ".SS \"" << joined(node.path) << "\"\n"
       << synopsis(program, node) << "\n"
       << ".PP\n"
       << markup_to_roff(hand_written);
  for (const auto& option : node.spec->options) {
    page << ".TP\n" << option_forms(node.path, option) << "\n" << sentence(option.description) << "\n";
    if (option.required) page << "Required.\n";
    if (option.default_value) page << "Default: \\fB" << roff_escaped(*option.default_value) << "\\fR\n";
  }
}

}  // namespace

// Returns the first read or listing failure. Only .txt files count, keyed by their stem, so
// commands/user-create.txt becomes "user-create".
Result<ManText> read_man_text(const std::filesystem::path& directory) {
  ManText text;
  auto description = read_file(directory / "description.txt");
  if (!description) return description.error();
  text.description = std::move(*description);
  auto sections = read_file(directory / "sections.txt");
  if (!sections) return sections.error();
  text.closing_sections = std::move(*sections);
  std::error_code failure;
  // The error_code overload reports a missing or unreadable directory without throwing.
  std::filesystem::directory_iterator entries(directory / "commands", failure);
  if (failure)
    return make_error("cannot list " + (directory / "commands").string() + ": " + failure.message());
  for (const auto& entry : entries) {
    if (entry.path().extension() != ".txt") continue;
    auto command = read_file(entry.path());
    if (!command) return command.error();
    // The map keeps keys sorted whatever order the directory lists them in.
    text.commands[entry.path().stem().string()] = std::move(*command);
  }
  return text;
}

Result<std::string> man_page(const CommandSpec& root, const ManText& text, const std::string& program,
                             const std::string& version) {
  auto nodes = command_nodes(root);
  std::set<std::string> documented;
  for (const auto& node : nodes) {
    // Only commands with no sub-commands and a non-empty path need text. For example,
    // {"user","create"} gives "user-create", while "user" with sub-commands needs none.
    if (node.spec->subcommands.empty() && !node.path.empty()) documented.insert(joined(node.path, "-"));
  }
  for (const auto& key : documented) {
    if (!text.commands.contains(key)) return make_error("no description of command " + key);
  }
  // The reverse check rejects a text file whose key names no such command, for example a stale
  // one.
  for (const auto& [key, ignored] : text.commands) {
    if (!documented.contains(key)) return make_error("description of unknown command " + key);
  }

  std::ostringstream page;
  // The .TH fields are the upper-cased title, section 1, an empty date, the source "program
  // version" and the manual name.
  page << ".TH \"" << upper(program) << "\" \"1\" \"\" \"" << program << " " << version
       << "\" \"User Commands\"\n"
       << ".SH NAME\n"
       << roff_escaped(program) << " \\- command-line client of the RiredEruD functions platform\n"
       << ".SH SYNOPSIS\n"
       << "\\fB" << roff_escaped(program) << "\\fR [\\fB\\-h\\fR] \\fIcommand\\fR [\\fIsub-command\\fR] "
       << "[\\fIoptions\\fR]\n"
       << ".SH DESCRIPTION\n"
       << markup_to_roff(text.description) << ".SH COMMANDS\n"
       << "Every command also takes \\fB\\-h\\fR, \\fB\\-\\-help\\fR to show its help.\n";
  // Looping over nodes rather than the map keeps table order. at() finds every key, because the
  // checks above ran first.
  for (const auto& node : nodes) {
    auto key = joined(node.path, "-");
    if (documented.contains(key)) write_command(page, program, node, text.commands.at(key));
  }
  page << markup_to_roff(text.closing_sections);
  return page.str();
}

}  // namespace rirederud::cli::docs
