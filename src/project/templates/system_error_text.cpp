/*
 * Turns an errno value into the C library's message with only its first character lower-cased; an
 * empty message is returned unchanged.
 */
#include "project/templates/system_error_text.h"

#include <cctype>
#include <cstring>

namespace rirederud::project::templates {

std::string system_error_text(int error_number) {
  std::string text = std::strerror(error_number);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace rirederud::project::templates
