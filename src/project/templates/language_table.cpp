/*
 * Maps a language word to the templates folder that holds its template, by a linear, exact,
 * case-sensitive scan of a fixed table in which several words share one folder.
 */
#include "project/templates/language_table.h"

namespace rirederud::project::templates {

namespace {

struct LanguageWord {
  std::string_view word;
  std::string_view folder;
};

constexpr LanguageWord language_words[] = {
    {"go", "go-template"},           {"golang", "go-template"},     {"js", "node-template"},
    {"node", "node-template"},       {"nodejs", "node-template"},   {"node.js", "node-template"},
    {"javascript", "node-template"}, {"c#", "dotnet-template"},     {"dn", "dotnet-template"},
    {"csharp", "dotnet-template"},   {"dotnet", "dotnet-template"}, {"php", "php-template"},
    {"java", "java-template"},       {"ruby", "ruby-template"},     {"python", "python-template"},
};

}  // namespace

std::optional<std::string> template_folder_for(std::string_view language) {
  for (const auto& entry : language_words) {
    // "Go", "GO" or an empty word match nothing and yield nullopt.
    if (entry.word == language) return std::string(entry.folder);
  }
  return std::nullopt;
}

}  // namespace rirederud::project::templates
