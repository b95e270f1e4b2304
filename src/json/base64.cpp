/*
 * Encodes and decodes standard Base64. Encoding packs each three bytes into four six-bit alphabet
 * indices and pads the last group. Decoding runs a fast loop over plain four-symbol groups, then
 * hands the rest (the final group, padding, line breaks and bad symbols) to decode_quantum. That
 * function gives one group's bytes, where to resume and any fault offset. base64_decode_partial
 * keeps the bytes decoded before a fault, and base64_decode turns a fault into an error.
 */
#include "json/base64.h"

#include <array>
#include <cstdint>

namespace rirederud::json {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Marks bytes outside the alphabet. Valid entries are 0 to 63, so their top two bits are clear.
constexpr std::uint8_t invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = invalid;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr auto decode_table = make_decode_table();

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

struct Quantum {
  // Offset in the input at which the next group starts.
  std::size_t next = 0;
  // Bytes this quantum gives (0 to 3).
  std::size_t count = 0;
  // Input offset of the first invalid character; set only on failure.
  std::optional<std::size_t> fault;
};

// Reads one group of four symbols starting at `position`.
Quantum decode_quantum(std::string_view text, std::size_t position, std::array<std::uint8_t, 3>& out) {
  std::array<std::uint8_t, 4> symbols{};
  std::size_t symbol_count = 4;
  std::size_t i = position;
  // Fills four symbol slots. The loop ends early at the end of input or at '='.
  for (std::size_t j = 0; j < 4; ++j) {
    if (i == text.size()) {
      // Input ended at a group boundary: no bytes and no fault.
      if (j == 0) return {i, 0, std::nullopt};
      // Input ended inside a group. The fault is at i - j, which is the group's start when no line
      // breaks occurred, e.g. "TWE" faults at 0.
      return {i, 0, i - j};
    }
    const char c = text[i++];
    const std::uint8_t symbol = decode_table[static_cast<unsigned char>(c)];
    if (symbol != invalid) {
      symbols[j] = symbol;
      continue;
    }
    if (is_line_break(c)) {
      // Line breaks take no slot: decrementing j cancels the loop's increment.
      --j;
      continue;
    }
    if (c != '=') return {i, 0, i - 1};
    std::optional<std::size_t> fault;
    // Padding in the first two slots is invalid, since a single symbol gives fewer than eight
    // bits.
    if (j < 2) return {i, 0, i - 1};
    // After two symbols the padding must be "==", with line breaks allowed between the two. "TQ="
    // faults at 3, the end of input.
    if (j == 2) {
      while (i < text.size() && is_line_break(text[i])) ++i;
      if (i == text.size()) return {i, 0, text.size()};
      if (text[i] != '=') return {i, 0, i - 1};
      ++i;
    }
    while (i < text.size() && is_line_break(text[i])) ++i;
    // Any text other than line breaks after padding is a fault at its offset, but this group's
    // bytes are still returned: "TQ==TQ==" yields "M" and a fault at 4.
    if (i < text.size()) fault = i;
    // j symbols give j - 1 bytes: "TQ==" gives one byte and "TWE=" gives "Ma".
    symbol_count = j;
    const std::uint32_t value = (std::uint32_t{symbols[0]} << 18) | (std::uint32_t{symbols[1]} << 12) |
                                (std::uint32_t{symbols[2]} << 6);
    out = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8), 0};
    return {i, symbol_count - 1, fault};
  }
  const std::uint32_t value = (std::uint32_t{symbols[0]} << 18) | (std::uint32_t{symbols[1]} << 12) |
                              (std::uint32_t{symbols[2]} << 6) | symbols[3];
  out = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
         static_cast<std::uint8_t>(value)};
  return {i, symbol_count - 1, std::nullopt};
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three bytes, so 4 input bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t value = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(value >> 18) & 0x3F];
    out += alphabet[(value >> 12) & 0x3F];
    out += alphabet[(value >> 6) & 0x3F];
    out += alphabet[value & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t value = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2) value |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out += alphabet[(value >> 18) & 0x3F];
    out += alphabet[(value >> 12) & 0x3F];
    // One leftover byte gives two symbols and "==", and two give three symbols and "=". "M"
    // encodes as "TQ==".
    out += rest == 2 ? alphabet[(value >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

Base64Decoding base64_decode_partial(std::string_view text) {
  Base64Decoding result;
  result.bytes.reserve(text.size() / 4 * 3);
  std::size_t position = 0;
  // Whole groups of four plain symbols, the bulk of any input, go the short
  // way; the last group, padding and line breaks take the careful path.
  while (position + 4 < text.size()) {
    const std::uint8_t a = decode_table[static_cast<unsigned char>(text[position])];
    const std::uint8_t b = decode_table[static_cast<unsigned char>(text[position + 1])];
    const std::uint8_t c = decode_table[static_cast<unsigned char>(text[position + 2])];
    const std::uint8_t d = decode_table[static_cast<unsigned char>(text[position + 3])];
    // An invalid byte, '=' or a line break anywhere in the group stops the fast loop, and the
    // careful path starts at that group.
    if ((a | b | c | d) == invalid || ((a | b | c | d) & 0xC0) != 0) break;
    const std::uint32_t value =
        (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    result.bytes += static_cast<char>(value >> 16);
    result.bytes += static_cast<char>(value >> 8);
    result.bytes += static_cast<char>(value);
    position += 4;
  }
  std::array<std::uint8_t, 3> out{};
  while (position < text.size()) {
    const Quantum quantum = decode_quantum(text, position, out);
    result.bytes.append(reinterpret_cast<const char*>(out.data()), quantum.count);
    if (quantum.fault) {
      result.fault_offset = quantum.fault;
      return result;
    }
    // Guards against a group that consumed no input, which would otherwise repeat forever.
    if (quantum.next == position) break;
    position = quantum.next;
  }
  return result;
}

Result<std::string> base64_decode(std::string_view text) {
  auto decoded = base64_decode_partial(text);
  if (decoded.fault_offset) {
    return make_error("illegal base64 data at input byte " + std::to_string(*decoded.fault_offset));
  }
  return std::move(decoded.bytes);
}

}  // namespace rirederud::json
