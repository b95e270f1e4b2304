/*
 * Makes text printable by replacing terminal controls, bidirectional controls, line and paragraph
 * separators and ill-formed UTF-8 bytes with visible hex escapes. It decodes one code point at a
 * time with next_code_point.
 */
#include "term/escaped_text.h"

#include "term/text_width.h"

namespace rirederud::term {
namespace {

void append_hex_escape(std::string& out, std::string_view prefix, unsigned value, int digits) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  // Writes hex digits from the most significant down: 0x1b with two digits gives "1b", and 0x202e
  // with four gives "202e".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xf];
}

}  // namespace

bool is_terminal_control(int code_point) {
  if (code_point < 0x20 || code_point == 0x7f || (code_point >= 0x80 && code_point < 0xa0)) return true;
  return (code_point >= 0x2028 && code_point <= 0x202e) || (code_point >= 0x2066 && code_point <= 0x2069);
}

std::string escape_controls(std::string_view text, std::string_view kept) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    auto step = next_code_point(text, at);
    // Only ASCII controls can be kept; a code point of 0x80 or above is escaped even if kept
    // contains a char for it.
    const bool kept_control = step.code_point >= 0 && step.code_point < 0x80 &&
                              kept.find(static_cast<char>(step.code_point)) != std::string_view::npos;
    // A negative code point marks bytes that are not well-formed UTF-8. The byte at the current
    // position is escaped, and the scan moves on by step.length.
    if (step.code_point < 0) {
      append_hex_escape(out, "\\x", static_cast<unsigned char>(text[at]), 2);
    } else if (!is_terminal_control(step.code_point) || kept_control) {
      out.append(text.substr(at, step.length));
    } else if (step.code_point <= 0xff) {
      append_hex_escape(out, "\\x", static_cast<unsigned>(step.code_point), 2);
    } else {
      append_hex_escape(out, "\\u", static_cast<unsigned>(step.code_point), 4);
    }
    at += step.length;
  }
  return out;
}

}  // namespace rirederud::term
