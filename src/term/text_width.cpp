/*
 * Measures and rewrites UTF-8 text for a terminal while passing escape sequences through
 * untouched. display_width and upper_case_outside_escapes walk the text the same way:
 * escape_length skips a whole escape sequence, and otherwise next_code_point decodes one code
 * point, taking a malformed byte as a single byte.
 */
#include "term/text_width.h"

#include <utf8proc.h>

#include "core/utf8.h"

namespace rirederud::term {

Utf8Step next_code_point(std::string_view text, std::size_t at) {
  const Utf8Sequence sequence = decode_utf8(text.substr(at));
  if (sequence.length == 0) return {-1, 1};
  return {static_cast<int>(sequence.code_point), sequence.length};
}

std::size_t escape_length(std::string_view text, std::size_t at) {
  // An ESC in the last byte starts no escape and is measured as a code point.
  if (at + 1 >= text.size() || text[at] != '\x1b') return 0;
  char kind = text[at + 1];
  if (kind == '[') {
    for (std::size_t i = at + 2; i < text.size(); ++i) {
      auto byte = static_cast<unsigned char>(text[i]);
      // Example "\x1b[0m": '0' is a parameter byte and 'm' a final byte, so the length is 4. Any
      // other byte ends the sequence just before itself.
      if (byte >= 0x40 && byte <= 0x7e) return i - at + 1;
      if (byte < 0x20 || byte > 0x3f) return i - at;
    }
    // A sequence with no terminator runs to the end of the text.
    return text.size() - at;
  }
  if (kind == ']') {
    for (std::size_t i = at + 2; i < text.size(); ++i) {
      if (text[i] == '\a') return i - at + 1;
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') return i - at + 2;
    }
    return text.size() - at;
  }
  // Any other ESC pair counts as two bytes.
  return 2;
}

int code_point_width(int code_point) {
  if (code_point < 0) return 1;
  if (code_point < 0x20 || code_point == 0x7f) return 0;
  if (code_point < 0x7f) return 1;
  return utf8proc_charwidth(code_point);
}

int display_width(std::string_view text) {
  int width = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (auto escape = escape_length(text, at)) {
      at += escape;
      continue;
    }
    auto step = next_code_point(text, at);
    width += code_point_width(step.code_point);
    at += step.length;
  }
  return width;
}

std::string upper_case_outside_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (auto escape = escape_length(text, at)) {
      out.append(text.substr(at, escape));
      at += escape;
      continue;
    }
    auto step = next_code_point(text, at);
    if (step.code_point < 0) {
      out.push_back(text[at]);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_toupper(step.code_point)));
    }
    at += step.length;
  }
  return out;
}

}  // namespace rirederud::term
