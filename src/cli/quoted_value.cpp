/*
 * Turns a double-quoted option value into its content. unquote walks the bytes after the opening
 * quote, copies plain ASCII, re-encodes each non-ASCII sequence through the rune helpers, and
 * passes each backslash to append_escape, which writes the escape's meaning and reports how many
 * bytes it used.
 */
#include "cli/quoted_value.h"

#include "cli/runes.h"

namespace rirederud::cli {
namespace {

std::optional<unsigned> hex_digit(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<unsigned>(digit - '0');
  if (digit >= 'a' && digit <= 'f') return static_cast<unsigned>(digit - 'a' + 10);
  if (digit >= 'A' && digit <= 'F') return static_cast<unsigned>(digit - 'A' + 10);
  return std::nullopt;
}

// Excludes the surrogate range D800 to DFFF and anything past 10FFFF.
bool valid_code_point(char32_t value) { return value < 0xD800 || (value >= 0xE000 && value <= 0x10FFFF); }

// Appends the meaning of one escape (the text after the backslash) and
// returns how many characters of `text` it used, or nothing when invalid.
std::optional<std::size_t> append_escape(std::string_view text, std::string& out) {
  if (text.empty()) return std::nullopt;
  char letter = text[0];
  switch (letter) {
    case 'a':
      out += '\a';
      return 1;
    case 'b':
      out += '\b';
      return 1;
    case 'f':
      out += '\f';
      return 1;
    case 'n':
      out += '\n';
      return 1;
    case 'r':
      out += '\r';
      return 1;
    case 't':
      out += '\t';
      return 1;
    case 'v':
      out += '\v';
      return 1;
    case '\\':
      out += '\\';
      return 1;
    case '"':
      out += '"';
      return 1;
    default:
      break;
  }
  // Octal takes exactly three digits and at most 255: \101 gives byte 65, while \400 (256) and \12
  // are invalid.
  if (letter >= '0' && letter <= '7') {
    if (text.size() < 3) return std::nullopt;
    unsigned value = 0;
    for (std::size_t index = 0; index < 3; ++index) {
      if (text[index] < '0' || text[index] > '7') return std::nullopt;
      value = value * 8 + static_cast<unsigned>(text[index] - '0');
    }
    if (value > 255) return std::nullopt;
    out += static_cast<char>(value);
    return 3;
  }
  std::size_t digits = letter == 'x' ? 2 : letter == 'u' ? 4 : letter == 'U' ? 8 : 0;
  if (digits == 0 || text.size() < digits + 1) return std::nullopt;
  char32_t value = 0;
  for (std::size_t index = 1; index <= digits; ++index) {
    auto digit = hex_digit(text[index]);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  if (letter == 'x') {
    out += static_cast<char>(value);  // one byte, not necessarily UTF-8
  } else {
    if (!valid_code_point(value)) return std::nullopt;
    out += encode_rune(value);
  }
  return digits + 1;
}

}  // namespace

// A bare pair of quotes yields an empty string; '"ab"c' stops at index 3 of 5 and '"ab' runs to
// the end, so both fail the closing check.
std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"') return std::nullopt;
  std::string out;
  std::size_t position = 1;
  // An escaped quote is consumed by append_escape, so only an unescaped quote ends the loop.
  while (position < quoted.size() && quoted[position] != '"') {
    char next = quoted[position];
    if (next == '\n') return std::nullopt;
    if (next == '\\') {
      auto used = append_escape(quoted.substr(position + 1), out);
      if (!used) return std::nullopt;
      position += 1 + *used;
    } else if (static_cast<unsigned char>(next) >= 0x80) {
      auto rune = decode_rune(quoted.substr(position));
      out += encode_rune(rune.value);
      position += rune.length;
    } else {
      out += next;
      ++position;
    }
  }
  // Exactly one closing quote, at the very end.
  if (position != quoted.size() - 1) return std::nullopt;
  return out;
}

}  // namespace rirederud::cli
