#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rirederud {

// Length of the well-formed UTF-8 sequence at the start of `text` (no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0 when the first
// byte does not start one.
std::size_t utf8_sequence_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// Replaces each byte that is not part of a well-formed sequence with U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace rirederud
