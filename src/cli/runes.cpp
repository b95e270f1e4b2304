/*
 * Thin UTF-8 helpers over core/utf8 for the command-line code.
 */
#include "cli/runes.h"

#include "core/utf8.h"

namespace rirederud::cli {

DecodedRune decode_rune(std::string_view text) {
  const Utf8Sequence sequence = decode_utf8(text);
  // A failed decode still consumes one byte, so decode_runes always advances and ends.
  if (sequence.length == 0) return {replacement_character, 1};
  return {sequence.code_point, sequence.length};
}

std::vector<char32_t> decode_runes(std::string_view text) {
  std::vector<char32_t> runes;
  while (!text.empty()) {
    auto rune = decode_rune(text);
    runes.push_back(rune.value);
    text.remove_prefix(rune.length);
  }
  return runes;
}

std::string encode_rune(char32_t rune) {
  std::string bytes;
  append_utf8(bytes, rune);
  return bytes;
}

}  // namespace rirederud::cli
