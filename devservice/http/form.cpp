/*
 * Finds one field in an ampersand-separated list of name=value pairs, decoding each name before
 * comparing it and returning the first match's decoded value.
 */
#include "devservice/http/form.h"

namespace rirederud::devservice {

namespace {

int hex_digit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits, such as "%zz" or a trailing "%4", is kept as literal text.
std::string form_decode(std::string_view text) {
  std::string decoded;
  for (std::size_t index = 0; index < text.size(); ++index) {
    char next = text[index];
    if (next == '+') {
      decoded += ' ';
    } else if (next == '%' && index + 2 < text.size() && hex_digit(text[index + 1]) >= 0 &&
               hex_digit(text[index + 2]) >= 0) {
      // For example "%41" gives 4 * 16 + 1 = 65; the two digits are then skipped.
      decoded += static_cast<char>(hex_digit(text[index + 1]) * 16 + hex_digit(text[index + 2]));
      index += 2;
    } else {
      decoded += next;
    }
  }
  return decoded;
}

}  // namespace

std::optional<std::string> form_value(std::string_view fields, std::string_view name) {
  while (!fields.empty()) {
    auto amp = fields.find('&');
    std::string_view pair = fields.substr(0, amp);
    // With no '&' left this pair is the last one, and the loop ends after it.
    fields = amp == std::string_view::npos ? std::string_view{} : fields.substr(amp + 1);
    auto equals = pair.find('=');
    std::string_view key = pair.substr(0, equals);
    if (form_decode(key) != name) continue;
    // A bare "flag" with no '=' yields an empty string, which differs from an absent field
    // (nullopt); form_value("a=1&b=x+y", "b") gives "x y".
    return equals == std::string_view::npos ? std::string{} : form_decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace rirederud::devservice
