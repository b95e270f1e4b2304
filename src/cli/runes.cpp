#include "cli/runes.h"

#include "core/utf8.h"

namespace rirederud::cli {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

DecodedRune decode_rune(std::string_view text) {
  const DecodedRune invalid{kReplacementCharacter, 1};
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return invalid;
  }
  if (text.size() < length) return invalid;
  for (std::size_t index = 1; index < length; ++index) {
    auto byte = static_cast<unsigned char>(text[index]);
    if (!is_continuation(byte)) return invalid;
    value = (value << 6) | (byte & 0x3F);
  }
  bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (value < smallest || surrogate || value > 0x10FFFF) return invalid;
  return {value, length};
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
