/*
 * Escapes control bytes one byte at a time so that logged text cannot act on the terminal showing
 * it.
 */
#include "devservice/log/log_text.h"

#include <cstdio>

namespace rirederud::devservice {

std::string escape_for_log(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  char code[8];
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    // Covers C0 controls other than tab, and DEL: ESC (0x1b) becomes the four characters \x1b.
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      escaped += code;
    } else if (byte == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
      // U+0080..U+009F: C1 controls, which some terminals obey.
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(text[at + 1]));
      escaped += code;
      // Both bytes of the sequence are consumed. A 0xc2 followed by 0xa0 or higher is copied
      // unchanged.
      ++at;
    } else {
      escaped += static_cast<char>(byte);
    }
  }
  return escaped;
}

}  // namespace rirederud::devservice
