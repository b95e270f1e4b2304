/*
 * Checks a message's header fields in one pass for names or values that would break framing if
 * written out, then for conflicting body-length fields.
 */
#include "devservice/http/header_rules.h"

#include "core/ascii_text.h"

namespace rirederud::devservice {

std::optional<std::string> framing_problem(const Headers& headers) {
  std::size_t lengths = 0;
  bool transfer_encoding = false;
  for (const auto& field : headers) {
    // The explicit length 3 puts the NUL in the set; a plain literal would end before it.
    if (field.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ||
        field.name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return "a header field holds a line break or NUL";
    }
    if (equal_ignoring_ascii_case(field.name, "Content-Length")) ++lengths;
    if (equal_ignoring_ascii_case(field.name, "Transfer-Encoding")) transfer_encoding = true;
  }
  if (lengths > 1) return "more than one Content-Length";
  if (lengths == 1 && transfer_encoding) return "both Content-Length and Transfer-Encoding";
  return std::nullopt;
}

}  // namespace rirederud::devservice
