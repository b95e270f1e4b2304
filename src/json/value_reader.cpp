/*
 * Wraps the simdjson on-demand parser in a reader that hands out one value at a time and turns the
 * library's error codes into the program's messages. read_document and read_document_in_place
 * first check the UTF-8 and fall back to a repaired copy when it is invalid. read_padded then
 * sizes a parser for the input and the depth limit, accepts only an object, an array or an exact
 * "null" as the root, passes the root ValueReader to the callback, and rejects anything left after
 * the root. members() and elements() build each child reader on the stack with depth plus one, so
 * a child is valid only during its visit call. skip() recurses through the same typed reads, so
 * values nobody reads are still validated.
 */
#include "json/value_reader.h"

#include <simdjson.h>

#include <optional>
#include <string>

#include "core/utf8.h"
#include "json/value.h"

namespace rirederud::json {

namespace ondemand = simdjson::ondemand;

namespace {

// Codes not listed here fall to the generic syntax message, so different failures can produce the
// same text.
Error reader_error(simdjson::error_code code) {
  switch (code) {
    case simdjson::EMPTY:
      return make_error("unexpected end of json input");
    case simdjson::TAPE_ERROR:
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
      return make_error("invalid json syntax");
    case simdjson::UNCLOSED_STRING:
      return make_error("unexpected end of json input in string");
    case simdjson::STRING_ERROR:
      return make_error("invalid escape in string");
    case simdjson::UNESCAPED_CHARS:
      return make_error("invalid control character in string");
    case simdjson::NUMBER_ERROR:
      return make_error("invalid number");
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
      return make_error("invalid literal");
    case simdjson::DEPTH_ERROR:
      return make_error("json nested too deeply");
    case simdjson::CAPACITY:
      return make_error("json document too large");
    case simdjson::MEMALLOC:
      return make_error("out of memory reading json");
    default:
      return make_error("invalid json syntax");
  }
}

// The content of the string starting at `content`, just after its opening
// quote, when it holds no escape. The document has been checked before any
// string is read: every string is closed and holds no raw control character.
std::optional<std::string_view> plain_string_content(const char* content) {
  // Stops with nullopt at the first backslash, so escaped strings go through the library's
  // unescaping. For example, `ab"` gives "ab" and `a\n"` gives nullopt.
  const char* end = content;
  while (*end != '"') {
    if (*end == '\\') return std::nullopt;
    ++end;
  }
  return std::string_view(content, static_cast<std::size_t>(end - content));
}

// Every use of value_ casts back through here, so a ValueReader must be built with a pointer to an
// ondemand::value.
ondemand::value& as_value(void* value) { return *static_cast<ondemand::value*>(value); }

// Null is handled after the switch, so any type not listed also comes back as Kind::null.
ValueReader::Kind to_kind(ondemand::json_type type) {
  switch (type) {
    case ondemand::json_type::object:
      return ValueReader::Kind::object;
    case ondemand::json_type::array:
      return ValueReader::Kind::array;
    case ondemand::json_type::string:
      return ValueReader::Kind::string;
    case ondemand::json_type::number:
      return ValueReader::Kind::number;
    case ondemand::json_type::boolean:
      return ValueReader::Kind::boolean;
    case ondemand::json_type::null:
      break;
  }
  return ValueReader::Kind::null;
}

// Trims only the four JSON white-space bytes. It is applied to tokens taken from the document,
// which can carry the white space that follows them.
std::string_view trim_trailing_space(std::string_view text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// Trims both ends. It is used only to compare a null root against the literal text.
std::string_view trim_space(std::string_view text) {
  text = trim_trailing_space(text);
  while (!text.empty() &&
         (text.front() == ' ' || text.front() == '\n' || text.front() == '\r' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  return text;
}

// Checks the strict grammar: an optional minus, then a lone 0 or a run of digits, an optional
// fraction with at least one digit, an optional exponent with an optional sign and at least one
// digit, and nothing left over. "-0.5e+3" passes. "01" fails because i stops at 1 of 2. "1." fails
// because the fraction has no digit.
bool is_number_grammar(std::string_view text) {
  std::size_t i = 0;
  // Returns whether at least one digit was consumed.
  auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

}  // namespace

// Gives the phrase used in messages such as "expected a string, found an array".
std::string_view kind_name(ValueReader::Kind kind) {
  switch (kind) {
    case ValueReader::Kind::object:
      return "an object";
    case ValueReader::Kind::array:
      return "an array";
    case ValueReader::Kind::string:
      return "a string";
    case ValueReader::Kind::number:
      return "a number";
    case ValueReader::Kind::boolean:
      return "a boolean";
    case ValueReader::Kind::null:
      break;
  }
  return "null";
}

// Reads the type without consuming the value, so a typed read can still follow.
Result<ValueReader::Kind> ValueReader::kind() {
  ondemand::json_type type;
  if (auto code = as_value(value_).type().get(type)) return reader_error(code);
  return to_kind(type);
}

// When the type itself cannot be read, that error is returned in place of the type message.
Error ValueReader::type_error(std::string_view expected) {
  auto found = kind();
  if (!found) return found.error();
  return make_error("expected " + std::string(expected) + ", found " + std::string(kind_name(*found)));
}

// Returns false and leaves the value unread when it is not null. The type comes only from the
// first letter, so is_null() confirms the whole literal, and "nul" ends as an invalid literal.
Result<bool> ValueReader::take_null() {
  auto found = kind();
  if (!found) return found.error();
  if (*found != Kind::null) return false;
  bool is_null = false;
  if (auto code = as_value(value_).is_null().get(is_null)) return reader_error(code);
  if (!is_null) return reader_error(simdjson::N_ATOM_ERROR);
  return true;
}

Result<std::string_view> ValueReader::string() {
  // Most strings hold no escapes; those are given where they lie in the
  // document, which keeps the reader from copying every string of a large
  // reply out of it.
  const std::string_view token = as_value(value_).raw_json_token();
  // Plain path: the content is viewed inside the document itself. For example, "abc" gives a view
  // of abc without a copy.
  if (token.starts_with('"')) {
    if (auto plain = plain_string_content(token.data() + 1)) {
      // get_raw_json_string is called only to move the library past the string, since each value
      // is consumed once.
      ondemand::raw_json_string consumed;
      if (auto code = as_value(value_).get_raw_json_string().get(consumed)) return reader_error(code);
      return *plain;
    }
  }
  std::string_view text;
  // Escaped strings and values that are not strings land here. A wrong type is reported by name,
  // and other codes go through reader_error.
  if (auto code = as_value(value_).get_string().get(text)) {
    if (code == simdjson::INCORRECT_TYPE) return type_error("a string");
    return reader_error(code);
  }
  return text;
}

// The type check comes first, so a non-number reports "expected a number". The trimmed token must
// then match the grammar exactly, because it is handed out as text and never converted.
Result<std::string_view> ValueReader::number_text() {
  auto found = kind();
  if (!found) return found.error();
  if (*found != Kind::number) return type_error("a number");
  const std::string_view text = trim_trailing_space(as_value(value_).raw_json_token());
  if (!is_number_grammar(text)) return reader_error(simdjson::NUMBER_ERROR);
  return text;
}

// A true or false value is returned. A wrong type is told apart from a broken literal below.
Result<bool> ValueReader::boolean() {
  bool truth = false;
  if (auto code = as_value(value_).get_bool().get(truth)) {
    if (code == simdjson::INCORRECT_TYPE) {
      // A misspelt literal ("tru") is typed as a boolean by its first letter.
      auto found = kind();
      if (found && *found == Kind::boolean) return reader_error(simdjson::T_ATOM_ERROR);
      return type_error("a boolean");
    }
    return reader_error(code);
  }
  return truth;
}

// Scalars are already validated by skip() inside raw_unchecked. Only object and array spans need
// the separate full check().
Result<std::string_view> ValueReader::raw() {
  auto text = raw_unchecked();
  if (!text) return text;
  // Taking a container's span skips its content unchecked.
  if (text->starts_with('{') || text->starts_with('[')) {
    if (auto status = check(*text); !status) return status.error();
  }
  return text;
}

// For scalars the token is taken before skip() consumes and validates it. Containers use the
// library's raw_json span from the opening bracket to the closing one.
Result<std::string_view> ValueReader::raw_unchecked() {
  auto found = kind();
  if (!found) return found.error();
  if (*found != Kind::object && *found != Kind::array) {
    const std::string_view text = trim_trailing_space(as_value(value_).raw_json_token());
    if (auto status = skip(); !status) return status.error();
    return text;
  }
  std::string_view text;
  if (*found == Kind::object) {
    ondemand::object object;
    if (auto code = as_value(value_).get_object().get(object)) return reader_error(code);
    if (auto code = object.raw_json().get(text)) return reader_error(code);
  } else {
    ondemand::array array;
    if (auto code = as_value(value_).get_array().get(array)) return reader_error(code);
    if (auto code = array.raw_json().get(text)) return reader_error(code);
  }
  return trim_trailing_space(text);
}

// The root is at depth 0, so at most 512 nested objects or arrays can be opened. The 513th is
// refused with the depth error.
Status ValueReader::members(FunctionRef<Status(std::string_view key, ValueReader& value)> visit) {
  if (depth_ >= max_depth) return reader_error(simdjson::DEPTH_ERROR);
  ondemand::object object;
  if (auto code = as_value(value_).get_object().get(object)) {
    if (code == simdjson::INCORRECT_TYPE) return type_error("an object");
    return reader_error(code);
  }
  for (auto field_result : object) {
    ondemand::field field;
    if (auto code = std::move(field_result).get(field)) return reader_error(code);
    std::string_view key;
    // Keys without escapes are viewed in place from the raw key. Escaped keys are unescaped by the
    // library.
    if (auto plain = plain_string_content(field.key().raw())) {
      key = *plain;
    } else if (auto code = field.unescaped_key().get(key)) {
      return reader_error(code);
    }
    // child lives only for this iteration. The reader passed to visit must not be kept beyond the
    // call.
    ondemand::value child = field.value();
    ValueReader reader(&child, depth_ + 1);
    // The first failing visit ends the walk, and its status is returned as it stands.
    if (auto status = visit(key, reader); !status) return status;
  }
  return {};
}

Status ValueReader::elements(FunctionRef<Status(ValueReader& element)> visit) {
  if (depth_ >= max_depth) return reader_error(simdjson::DEPTH_ERROR);
  ondemand::array array;
  if (auto code = as_value(value_).get_array().get(array)) {
    if (code == simdjson::INCORRECT_TYPE) return type_error("an array");
    return reader_error(code);
  }
  for (auto element_result : array) {
    ondemand::value child;
    if (auto code = std::move(element_result).get(child)) return reader_error(code);
    ValueReader reader(&child, depth_ + 1);
    if (auto status = visit(reader); !status) return status;
  }
  return {};
}

// Consumes any value through the typed reads the callers use, so a skipped value is checked as
// strictly as a read one. Containers recurse through members() and elements(), which also apply
// the depth limit.
Status ValueReader::skip() {
  auto found = kind();
  if (!found) return found.error();
  switch (*found) {
    case Kind::object:
      return members([](std::string_view, ValueReader& value) { return value.skip(); });
    case Kind::array:
      return elements([](ValueReader& element) { return element.skip(); });
    case Kind::string: {
      auto text = string();
      if (!text) return text.error();
      return {};
    }
    case Kind::number: {
      auto text = number_text();
      if (!text) return text.error();
      return {};
    }
    case Kind::boolean: {
      auto truth = boolean();
      if (!truth) return truth.error();
      return {};
    }
    case Kind::null: {
      auto null = take_null();
      if (!null) return null.error();
      return {};
    }
  }
  return {};
}

namespace {

// Reads `padded`, which has the reader's padding past its end; `text` is the
// document as it was given.
Status read_padded(simdjson::padded_string_view padded, std::string_view text,
                   FunctionRef<Status(ValueReader& root)> read_root) {
  // Each document gets its own parser, sized to this input and to max_depth plus two levels.
  ondemand::parser parser;
  if (auto code = parser.allocate(padded.size(), static_cast<std::size_t>(max_depth) + 2))
    return reader_error(code);
  ondemand::document document;
  if (auto code = parser.iterate(padded).get(document)) return reader_error(code);
  ondemand::json_type type;
  if (auto code = document.type().get(type)) return reader_error(code);
  // A null root never reaches read_root, and it is accepted only when the whole trimmed text is
  // exactly "null".
  if (type == ondemand::json_type::null) {
    if (trim_space(text) != "null") return reader_error(simdjson::N_ATOM_ERROR);
    return {};
  }
  // Any other scalar root is refused with a message naming it, for example "expected an object,
  // found a number".
  if (type == ondemand::json_type::object || type == ondemand::json_type::array) {
    ondemand::value root;
    if (auto code = document.get_value().get(root)) return reader_error(code);
    ValueReader reader(&root, 0);
    if (auto status = read_root(reader); !status) return status;
  } else {
    return make_error("expected an object, found " + std::string(kind_name(to_kind(type))));
  }
  // Once the root is consumed, any location other than out-of-bounds means bytes remain after the
  // value, as in "{} x".
  const char* trailing = nullptr;
  if (document.current_location().get(trailing) != simdjson::OUT_OF_BOUNDS) {
    return make_error("invalid character after top-level value");
  }
  return {};
}

// Reads a copy of `text` whose invalid UTF-8 is replaced, so the caller still
// has what came.
Status read_repaired_copy(std::string_view text, FunctionRef<Status(ValueReader& root)> read_root) {
  // The repaired copy is what gets parsed. `text` is passed on only for the null comparison, and
  // the caller's bytes are left as they were.
  const simdjson::padded_string padded(replace_invalid_utf8(text));
  return read_padded(padded, text, read_root);
}

}  // namespace

Status read_document(std::string_view text, FunctionRef<Status(ValueReader& root)> read_root) {
  // Valid input is still copied into a padded_string so the reader has its padding past the end.
  if (!simdjson::validate_utf8(text.data(), text.size())) return read_repaired_copy(text, read_root);
  const simdjson::padded_string padded(text);
  return read_padded(padded, text, read_root);
}

Status read_document_in_place(std::string& text, FunctionRef<Status(ValueReader& root)> read_root) {
  // Invalid input takes the copying path, so reading in place happens only for valid UTF-8.
  if (!simdjson::validate_utf8(text.data(), text.size())) return read_repaired_copy(text, read_root);
  // The padding's content does not matter to the reader, only that it is
  // there to be read.
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  return read_padded(simdjson::padded_string_view(text.data(), text.size(), text.capacity()), text,
                     read_root);
}

}  // namespace rirederud::json
