#include "json/value.h"

#include <string>

#include "core/utf8.h"
#include "json/writer.h"

namespace rirederud::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string describe_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  constexpr char hex[] = "0123456789abcdef";
  return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xF];
}

constexpr unsigned replacement_character = 0xFFFD;

class Parser {
 public:
  // Without `build`, the text is only checked and no values are kept.
  Parser(std::string_view text, bool build) : text_(text), build_(build) {}

  Result<Value> value(int depth) {
    skip_space();
    if (at_end()) return end_error();
    if (depth > max_depth) return make_error("json nested too deeply at offset " + offset());
    const char c = text_[position_];
    switch (c) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"': {
        Value result;
        result.kind = Value::Kind::string;
        if (auto status = string(build_ ? result.text : scratch_); !status) return status.error();
        scratch_.clear();
        return result;
      }
      case 't':
        return literal("true", Value::Kind::boolean, true);
      case 'f':
        return literal("false", Value::Kind::boolean, false);
      case 'n':
        return literal("null", Value::Kind::null, false);
      default:
        if (c == '-' || is_digit(c)) return number();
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

  Result<Value> literal(std::string_view word, Value::Kind kind, bool truth) {
    for (char expected : word) {
      if (at_end()) return end_error();
      if (text_[position_] != expected) return unexpected();
      ++position_;
    }
    Value result;
    result.kind = kind;
    result.boolean = truth;
    return result;
  }

  Result<Value> number() {
    const std::size_t start = position_;
    auto digits = [&] {
      const std::size_t before = position_;
      while (!at_end() && is_digit(text_[position_])) ++position_;
      return position_ > before;
    };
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
    Value result;
    result.kind = Value::Kind::number;
    if (build_) result.text = std::string(text_.substr(start, position_ - start));
    return result;
  }

  Result<unsigned> hex4() {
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
        position_ = saved;
      }
      append_utf8(out, replacement_character);
      return {};
    }
    append_utf8(out, (*code >= 0xDC00 && *code < 0xE000) ? replacement_character : *code);
    return {};
  }

  Status string(std::string& out) {
    ++position_;
    while (true) {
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

  Result<Value> object(int depth) {
    ++position_;
    Value result;
    result.kind = Value::Kind::object;
    skip_space();
    if (!at_end() && text_[position_] == '}') {
      ++position_;
      return result;
    }
    while (true) {
      skip_space();
      if (at_end()) return end_error();
      if (text_[position_] != '"') return unexpected();
      Member member;
      if (auto status = string(member.key); !status) return status.error();
      skip_space();
      if (at_end()) return end_error();
      if (text_[position_] != ':') return unexpected();
      ++position_;
      auto item = value(depth + 1);
      if (!item) return item.error();
      if (build_) {
        member.value = std::move(*item);
        result.members.push_back(std::move(member));
      }
      skip_space();
      if (at_end()) return end_error();
      if (text_[position_] == ',') {
        ++position_;
        continue;
      }
      if (text_[position_] == '}') {
        ++position_;
        return result;
      }
      return unexpected();
    }
  }

  Result<Value> array(int depth) {
    ++position_;
    Value result;
    result.kind = Value::Kind::array;
    skip_space();
    if (!at_end() && text_[position_] == ']') {
      ++position_;
      return result;
    }
    while (true) {
      auto item = value(depth + 1);
      if (!item) return item.error();
      if (build_) result.elements.push_back(std::move(*item));
      skip_space();
      if (at_end()) return end_error();
      if (text_[position_] == ',') {
        ++position_;
        continue;
      }
      if (text_[position_] == ']') {
        ++position_;
        return result;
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
  for (auto member = members.rbegin(); member != members.rend(); ++member) {
    if (member->key == key) return &member->value;
  }
  return nullptr;
}

Result<Value> parse(std::string_view text) {
  Parser parser(text, true);
  auto result = parser.value(0);
  if (!result) return result;
  parser.skip_space();
  if (!parser.at_end())
    return make_error("invalid character after top-level value at offset " +
                      std::to_string(parser.position()));
  return result;
}

Status check(std::string_view text) {
  Parser parser(text, false);
  auto result = parser.value(0);
  if (!result) return result.error();
  parser.skip_space();
  if (!parser.at_end()) {
    return make_error("invalid character after top-level value at offset " +
                      std::to_string(parser.position()));
  }
  return {};
}

Result<Prefix> parse_prefix(std::string_view text) {
  Parser parser(text, true);
  auto result = parser.value(0);
  if (!result) return result.error();
  return Prefix{std::move(*result), parser.position()};
}

bool is_number_text(std::string_view text) {
  if (text.empty() || (text[0] != '-' && !is_digit(text[0]))) return false;
  Parser parser(text, false);
  auto result = parser.value(0);
  return result && result->kind == Value::Kind::number && parser.at_end();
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
      for (const auto& member : value.members) {
        writer.key(member.key);
        write_value(writer, member.value);
      }
      writer.end_object();
      return;
  }
}

}  // namespace rirederud::json
