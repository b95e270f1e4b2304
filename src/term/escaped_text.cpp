#include "term/escaped_text.h"

#include "term/text_width.h"

namespace rirederud::term {
namespace {

bool is_control(int code_point) {
  return code_point < 0x20 || code_point == 0x7f || (code_point >= 0x80 && code_point < 0xa0);
}

void append_hex_escape(std::string& out, unsigned value) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[(value >> 4) & 0xf];
  out += kDigits[value & 0xf];
}

}  // namespace

std::string escape_controls(std::string_view text, std::string_view kept) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    auto step = next_code_point(text, at);
    if (step.code_point < 0) {
      append_hex_escape(out, static_cast<unsigned char>(text[at]));
    } else if (is_control(step.code_point) &&
               !(step.code_point < 0x80 &&
                 kept.find(static_cast<char>(step.code_point)) != std::string_view::npos)) {
      append_hex_escape(out, static_cast<unsigned>(step.code_point));
    } else {
      out.append(text.substr(at, step.length));
    }
    at += step.length;
  }
  return out;
}

}  // namespace rirederud::term
