/*
 * Parses JSON text into Value trees and writes them back. One recursive-descent Parser serves both
 * uses: with build set it fills the Value it is handed in place, and in check mode it only walks
 * the text, reusing scratch values so nothing accumulates. parse and parse_prefix build, while
 * check and is_number_text only check. check first lets simdjson accept large texts and reruns the
 * Parser only when simdjson refuses. write_value walks a tree back out through the Writer.
 */
#include "json/value.h"

#include <simdjson.h>

#include <string>

#include "core/utf8.h"
#include "json/writer.h"

namespace rirederud::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A byte that stands for itself inside a string.
bool is_unescaped(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && c != '"' && c != '\\';
}

bool is_plain_ascii(char c) { return is_unescaped(c) && static_cast<unsigned char>(c) < 0x80; }

// Names a byte for an error message: printable ASCII appears in quotes, and any other byte as two
// lowercase hex digits after "byte 0x".
std::string describe_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  constexpr char hex[] = "0123456789abcdef";
  return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
}

constexpr unsigned replacement_character = 0xFFFD;

// From this size on, the parser library's set-up costs less than the time
// its check saves.
constexpr std::size_t library_check_bytes = 4096;

// Whether the parser library accepts the text. When it does, so does the
// parser here, which reads every JSON value within its nesting limit and
// more (lone surrogates, integers of any length); only what the library
// refuses needs reading here, for the reason.
bool library_accepts(std::string_view text) {
  simdjson::dom::parser parser;
  // A failure to reserve room counts as refusal, so check falls back to the Parser here instead of
  // failing.
  if (parser.allocate(text.size(), max_depth) != simdjson::SUCCESS) return false;
  return parser.parse(text.data(), text.size()).error() == simdjson::SUCCESS;
}

// Values are read into their place in the tree (`out`, a fresh Value), so
// that nothing is moved or copied on the way up. Only checking, `out` is a
// scratch value that nothing is kept in.
class Parser {
 public:
  // Without `build`, the text is only checked and no values are kept.
  Parser(std::string_view text, bool build) : text_(text), build_(build) {}

  Status value(int depth, Value& out) {
    skip_space();
    if (at_end()) return end_error();
    // The root is read at depth 0 and each element or member one deeper, so the error comes only
    // for a value more than max_depth levels below the root.
    if (depth > max_depth) return make_error("json nested too deeply at offset " + offset());
    const char c = text_[position_];
    switch (c) {
      case '{':
        return object(depth, out);
      case '[':
        return array(depth, out);
      case '"': {
        out.kind = Value::Kind::string;
        // In check mode the string still passes through scratch_, because escapes are decoded into
        // the target either way. Clearing it after each string keeps it from growing.
        auto status = string(build_ ? out.text : scratch_);
        scratch_.clear();
        return status;
      }
      case 't':
        return literal("true", Value::Kind::boolean, true, out);
      case 'f':
        return literal("false", Value::Kind::boolean, false, out);
      case 'n':
        return literal("null", Value::Kind::null, false, out);
      default:
        // Any other first byte, such as a plus sign or a dot, cannot begin a JSON value.
        if (c == '-' || is_digit(c)) return number(out);
        return unexpected();
    }
  }

  void skip_space() {
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++position_;
    }
  }

  bool at_end() const { return position_ >= text_.size(); }
  std::size_t position() const { return position_; }
  Error unexpected() const {
    return make_error("invalid character " + describe_byte(text_[position_]) + " at offset " + offset());
  }

 private:
  std::string offset() const { return std::to_string(position_); }
  static Error end_error() { return make_error("unexpected end of json input"); }

  // value has already seen the first byte. null also sets boolean to false, so the flag never
  // holds a stale truth.
  Status literal(std::string_view word, Value::Kind kind, bool truth, Value& out) {
    for (char expected : word) {
      if (at_end()) return end_error();
      if (text_[position_] != expected) return unexpected();
      ++position_;
    }
    out.kind = kind;
    out.boolean = truth;
    return {};
  }

  Status number(Value& out) {
    const std::size_t start = position_;
    auto digits = [&] {
      const std::size_t before = position_;
      while (!at_end() && is_digit(text_[position_])) ++position_;
      return position_ > before;
    };
    // Follows the JSON number grammar: a lone 0 or digits not led by 0, then an optional fraction
    // and an optional exponent. For "01" only "0" is taken, and the leftover '1' is refused by
    // whatever reads next.
    if (text_[position_] == '-') ++position_;
    if (at_end()) return end_error();
    if (text_[position_] == '0') {
      ++position_;
    } else if (!digits()) {
      return unexpected();
    }
    if (!at_end() && text_[position_] == '.') {
      ++position_;
      if (at_end()) return end_error();
      if (!digits()) return unexpected();
    }
    if (!at_end() && (text_[position_] == 'e' || text_[position_] == 'E')) {
      ++position_;
      if (!at_end() && (text_[position_] == '+' || text_[position_] == '-')) ++position_;
      if (at_end()) return end_error();
      if (!digits()) return unexpected();
    }
    out.kind = Value::Kind::number;
    // The kept text is exactly the bytes read, so "1.50E+3" is written back unchanged.
    if (build_) out.text.assign(text_, start, position_ - start);
    return {};
  }

  Result<unsigned> hex4() {
    // Needs four bytes before the end. Hex digits may be in either letter case, and each one
    // shifts the code up by four bits.
    if (text_.size() - position_ < 4) return end_error();
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[position_];
      unsigned digit = 0;
      if (is_digit(c)) {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return make_error("invalid character " + describe_byte(c) + " in \\u escape at offset " + offset());
      }
      code = code * 16 + digit;
      ++position_;
    }
    return code;
  }

  Status escape(std::string& out) {
    if (at_end()) return end_error();
    const char c = text_[position_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'u':
        break;
      default:
        // Stepping back makes the reported offset point at the bad escape letter instead of past
        // it.
        --position_;
        return make_error("invalid escape " + describe_byte(c) + " in string at offset " + offset());
    }
    auto code = hex4();
    if (!code) return code.error();
    if (*code >= 0xD800 && *code < 0xDC00) {
      // A high surrogate only counts together with the low one after it.
      if (text_.substr(position_, 2) == "\\u") {
        const std::size_t saved = position_;
        position_ += 2;
        auto low = hex4();
        if (!low) return low.error();
        if (*low >= 0xDC00 && *low < 0xE000) {
          append_utf8(out, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
          return {};
        }
        // When the next escape is not a low surrogate, reading resumes at it so it is decoded on
        // its own, and the lone high surrogate becomes U+FFFD.
        position_ = saved;
      }
      append_utf8(out, replacement_character);
      return {};
    }
    // A lone low surrogate also becomes U+FFFD, so such text is read and not refused.
    append_utf8(out, (*code >= 0xDC00 && *code < 0xE000) ? replacement_character : *code);
    return {};
  }

  // Where the run of bytes from `position_` on that a string holds as they
  // are ends. Only checking, that is every byte but the quote, the backslash
  // and controls, as invalid UTF-8 is read (as U+FFFD), never refused.
  std::size_t end_of_plain_bytes() const {
    std::size_t end = position_;
    // Building stops at the first non-ASCII byte so that string can check each UTF-8 sequence and
    // replace a bad one.
    if (build_) {
      while (end < text_.size() && is_plain_ascii(text_[end])) ++end;
    } else {
      while (end < text_.size() && is_unescaped(text_[end])) ++end;
    }
    return end;
  }

  Status string(std::string& out) {
    ++position_;
    while (true) {
      const std::size_t plain_end = end_of_plain_bytes();
      // Each pass copies the plain run in one append and then handles the byte that ended it: the
      // closing quote, a backslash, a control byte or the start of a UTF-8 sequence.
      if (build_) out.append(text_, position_, plain_end - position_);
      position_ = plain_end;
      if (at_end()) return end_error();
      const auto byte = static_cast<unsigned char>(text_[position_]);
      if (byte == '"') {
        ++position_;
        return {};
      }
      if (byte == '\\') {
        ++position_;
        if (auto status = escape(out); !status) return status;
      } else if (byte < 0x20) {
        return make_error("invalid control character in string at offset " + offset());
      } else if (byte < 0x80) {
        out += static_cast<char>(byte);
        ++position_;
      } else {
        // A sequence that utf8_sequence_length rejects costs one byte and yields one U+FFFD, and
        // reading resumes at the next byte.
        const std::size_t length = utf8_sequence_length(text_.substr(position_));
        if (length == 0) {
          append_utf8(out, replacement_character);
          ++position_;
        } else {
          out.append(text_, position_, length);
          position_ += length;
        }
      }
    }
  }

  Status object(int depth, Value& out) {
    ++position_;
    out.kind = Value::Kind::object;
    skip_space();
    if (!at_end() && text_[position_] == '}') {
      ++position_;
      return {};
    }
    // In check mode one scratch member is reused and reset after each value, so memory stays flat
    // however many members there are.
    Member scratch;
    while (true) {
      skip_space();
      if (at_end()) return end_error();
      // This test also runs after a comma, so a trailing comma before '}' is refused.
      if (text_[position_] != '"') return unexpected();
      // Building keeps every member in order, duplicates included, and find later settles which
      // one counts.
      Member& member = build_ ? out.members.emplace_back() : scratch;
      if (auto status = string(member.key); !status) return status;
      skip_space();
      if (at_end()) return end_error();
      if (text_[position_] != ':') return unexpected();
      ++position_;
      if (auto status = value(depth + 1, member.value); !status) return status;
      if (!build_) scratch = {};
      skip_space();
      if (at_end()) return end_error();
      if (text_[position_] == ',') {
        ++position_;
        continue;
      }
      if (text_[position_] == '}') {
        ++position_;
        return {};
      }
      return unexpected();
    }
  }

  Status array(int depth, Value& out) {
    ++position_;
    out.kind = Value::Kind::array;
    skip_space();
    if (!at_end() && text_[position_] == ']') {
      ++position_;
      return {};
    }
    Value scratch;
    while (true) {
      // A trailing comma before ']' reaches value, which refuses ']' as the start of a value.
      Value& element = build_ ? out.elements.emplace_back() : scratch;
      if (auto status = value(depth + 1, element); !status) return status;
      if (!build_) scratch = {};
      skip_space();
      if (at_end()) return end_error();
      if (text_[position_] == ',') {
        ++position_;
        continue;
      }
      if (text_[position_] == ']') {
        ++position_;
        return {};
      }
      return unexpected();
    }
  }

  std::string_view text_;
  bool build_;
  std::string scratch_;
  std::size_t position_ = 0;
};

}  // namespace

const Value* Value::find(std::string_view key) const {
  // Searching from the back makes the last of several members with the same key win. Returns
  // nullptr when no member has the key.
  for (auto member = members.rbegin(); member != members.rend(); ++member) {
    if (member->key == key) return &member->value;
  }
  return nullptr;
}

// Only whitespace may follow the value; anything else fails with the offset where it starts.
Result<Value> parse(std::string_view text) {
  Parser parser(text, true);
  Value result;
  if (auto status = parser.value(0, result); !status) return status.error();
  parser.skip_space();
  if (!parser.at_end())
    return make_error("invalid character after top-level value at offset " +
                      std::to_string(parser.position()));
  return result;
}

Status check(std::string_view text) {
  // For texts under 4096 bytes, or when simdjson refuses, the Parser here checks the text and
  // supplies the error message.
  if (text.size() >= library_check_bytes && library_accepts(text)) return {};
  Parser parser(text, false);
  Value scratch;
  if (auto status = parser.value(0, scratch); !status) return status;
  parser.skip_space();
  if (!parser.at_end()) {
    return make_error("invalid character after top-level value at offset " +
                      std::to_string(parser.position()));
  }
  return {};
}

Result<Prefix> parse_prefix(std::string_view text) {
  Parser parser(text, true);
  Prefix result;
  if (auto status = parser.value(0, result.value); !status) return status.error();
  // length is the offset just past the value. It counts leading whitespace but not trailing
  // whitespace, and whatever follows is left unread.
  result.length = parser.position();
  return result;
}

bool is_number_text(std::string_view text) {
  // The first-byte test refuses leading whitespace, which value would skip, and at_end refuses
  // anything after the number, so " 1", "1 " and "01" all fail.
  if (text.empty() || (text[0] != '-' && !is_digit(text[0]))) return false;
  Parser parser(text, false);
  Value scratch;
  return parser.value(0, scratch) && scratch.kind == Value::Kind::number && parser.at_end();
}

void write_value(Writer& writer, const Value& value) {
  switch (value.kind) {
    case Value::Kind::null:
      writer.null();
      return;
    case Value::Kind::boolean:
      writer.boolean(value.boolean);
      return;
    case Value::Kind::number:
      // Numbers are written from their kept text, not reformatted.
      writer.number(value.text);
      return;
    case Value::Kind::string:
      writer.string(value.text);
      return;
    case Value::Kind::array:
      writer.begin_array();
      for (const auto& element : value.elements) write_value(writer, element);
      writer.end_array();
      return;
    case Value::Kind::object:
      writer.begin_object();
      // Members go out in stored order, duplicates included.
      for (const auto& member : value.members) {
        writer.key(member.key);
        write_value(writer, member.value);
      }
      writer.end_object();
      return;
  }
}

}  // namespace rirederud::json
