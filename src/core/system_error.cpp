/*
 * Turns errno values into strerror text with its first letter lowered, so "No such file or
 * directory" becomes "no such file or directory".
 */
#include "core/system_error.h"

#include <cctype>
#include <cstring>

namespace rirederud {

std::string system_error_text(int error_number) {
  std::string text = std::strerror(error_number);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error system_error(std::string_view what, int error_number) {
  return make_error(std::string(what) + ": " + system_error_text(error_number));
}

}  // namespace rirederud
