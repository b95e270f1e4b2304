#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rirederud::term {

// One step through UTF-8 text: the code point and how many bytes it took. A
// malformed byte comes back as itself (code point -1) and one byte long, so
// walking never stalls and never drops input.
struct Utf8Step {
  int code_point;
  std::size_t length;
};
Utf8Step next_code_point(std::string_view text, std::size_t at);

// Length in bytes of the escape sequence starting at `at`, or 0 when there is
// none: CSI sequences (ESC [ ... final byte), OSC sequences (ESC ] ... BEL or
// ESC \) and two-byte ESC sequences.
std::size_t escape_length(std::string_view text, std::size_t at);

// Columns one code point takes on a terminal: wide East Asian characters two,
// combining marks and controls zero, malformed bytes one.
int code_point_width(int code_point);

// Columns the text takes on a terminal; escape sequences take none.
int display_width(std::string_view text);

// Upper-cases every letter that is not inside an escape sequence.
std::string upper_case_outside_escapes(std::string_view text);

}  // namespace rirederud::term
