#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rirederud::cli {

struct DecodedRune {
  char32_t value;
  // Bytes taken from the input; 1 for a byte that starts no valid sequence.
  std::size_t length;
};

// Decodes the UTF-8 sequence at the start of `text`; an invalid or truncated
// sequence (or an empty text) yields the replacement character for one byte.
DecodedRune decode_rune(std::string_view text);

std::vector<char32_t> decode_runes(std::string_view text);

std::string encode_rune(char32_t rune);

}  // namespace rirederud::cli
