/*
 * Builds JSON text into one string, token by token. Every value method first calls before_value(),
 * which writes the separating comma and, when indenting, a new line. A stack of levels records
 * whether each open container already has an item, and after_key_ lets the value that follows a
 * key skip that step. append_quoted escapes text for embedding in other documents, and
 * shortest_number_text formats doubles. end_object and end_array pop the top level, so each must
 * follow its matching begin, and a key must come before each member value.
 */
#include "json/writer.h"

#include <charconv>

#include "core/utf8.h"
#include "json/value.h"

namespace rirederud::json {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned code) {
  out += "\\u";
  out += hex_digits[(code >> 12) & 0xF];
  out += hex_digits[(code >> 8) & 0xF];
  out += hex_digits[(code >> 4) & 0xF];
  out += hex_digits[code & 0xF];
}

// Bytes of 0x80 and above are flagged so their UTF-8 sequence can be checked. <, > and & are
// flagged so the output can be embedded in markup.
bool needs_escape(unsigned char byte) {
  return byte < 0x20 || byte == '"' || byte == '\\' || byte == '<' || byte == '>' || byte == '&' ||
         byte >= 0x80;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t plain = position;
    while (plain < text.size() && !needs_escape(static_cast<unsigned char>(text[plain]))) ++plain;
    out.append(text, position, plain - position);
    position = plain;
    if (position >= text.size()) break;
    const auto byte = static_cast<unsigned char>(text[position]);
    if (byte >= 0x80) {
      const std::size_t length = utf8_sequence_length(text.substr(position));
      if (length == 0) {
        out += "\\ufffd";
        ++position;
        continue;
      }
      // U+2028 and U+2029 end lines in some script parsers.
      if (length == 3 && byte == 0xE2 && static_cast<unsigned char>(text[position + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[position + 2]) & 0xFE) == 0xA8) {
        append_unicode_escape(out, 0x2028 | (static_cast<unsigned char>(text[position + 2]) & 1));
      } else {
        out.append(text, position, length);
      }
      position += length;
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        append_unicode_escape(out, byte);
    }
    ++position;
  }
  out += '"';
}

std::string shortest_number_text(double value) {
  char buffer[64];
  const double magnitude = value < 0 ? -value : value;
  // Zero always takes the fixed form. For example, 1e-7 takes the exponent path, while 0.000001
  // stays fixed.
  const bool exponent_form = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  const auto result =
      exponent_form ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific)
                    : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (exponent_form) {
    // Exponents are written without leading zeros: 1e-07 becomes 1e-7.
    const std::size_t sign = text.find('e') + 1;
    std::size_t digits = sign + 1;
    while (digits + 1 < text.size() && text[digits] == '0') ++digits;
    text.erase(sign + 1, digits - sign - 1);
  }
  return text;
}

void Writer::new_line() {
  out_ += '\n';
  out_.append(levels_.size() * static_cast<std::size_t>(indent_), ' ');
}

// The value after a key gets neither comma nor new line, because key() wrote them already. A value
// at the top level gets nothing.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  if (levels_.back().has_items) out_ += ',';
  levels_.back().has_items = true;
  if (indent_ > 0) new_line();
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  levels_.push_back({});
}

// A new line goes before the brace only when the object had items, so an empty one stays {}.
void Writer::end_object() {
  const bool had_items = levels_.back().has_items;
  levels_.pop_back();
  if (had_items && indent_ > 0) new_line();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back({});
}

void Writer::end_array() {
  const bool had_items = levels_.back().has_items;
  levels_.pop_back();
  if (had_items && indent_ > 0) new_line();
  out_ += ']';
}

// The comma and new line are written before the key, and after_key_ then makes the following value
// skip them.
void Writer::key(std::string_view name) {
  before_value();
  append_quoted(out_, name);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  before_value();
  append_quoted(out_, text);
}

void Writer::number(std::string_view text) {
  before_value();
  out_ += text;
}

void Writer::integer(std::int64_t value) {
  before_value();
  // 24 bytes hold the longest int64 text, "-9223372036854775808", which is 20 characters.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

// The text is parsed and rewritten through write_value so it takes this writer's indent and
// escaping. Text that fails to parse is written as null.
void Writer::raw(std::string_view json_text) {
  auto parsed = parse(json_text);
  if (!parsed) {
    null();
    return;
  }
  write_value(*this, *parsed);
}

}  // namespace rirederud::json
