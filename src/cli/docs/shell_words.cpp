/*
 * Quoting and naming helpers for the completion scripts, shared by bash, zsh and fish.
 */
#include <cctype>

#include "cli/docs/completion_scripts.h"

namespace rirederud::cli::docs {

std::string posix_single_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote, reopens: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string shell_function_name(const std::string& program) {
  std::string name = "_";
  for (char c : program) name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  return name;
}

}  // namespace rirederud::cli::docs
