#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rirederud {

inline constexpr char32_t replacement_character = 0xFFFD;

// One UTF-8 sequence read from the start of a text.
struct Utf8Sequence {
  char32_t code_point = 0;
  // Bytes it takes; 0 when the text is empty or its first byte does not start
  // a well-formed sequence.
  std::size_t length = 0;
};

// The well-formed UTF-8 sequence at the start of `text`: no overlong forms, no
// surrogates, nothing above U+10FFFF.
Utf8Sequence decode_utf8(std::string_view text);

// decode_utf8(text).length.
std::size_t utf8_sequence_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// Replaces each byte that is not part of a well-formed sequence with U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace rirederud
