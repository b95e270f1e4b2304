#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace rirederud::json {

class Writer;
struct Member;

// A generic JSON value. Numbers keep their exact decimal text; object members
// keep their order and any repeated keys as they were read.
struct Value {
  enum class Kind { null, boolean, number, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  // The number's decimal text or the string's (unescaped) content.
  std::string text;
  std::vector<Value> elements;
  std::vector<Member> members;

  // The value of the last member named `key`, as a repeated key is read as
  // the later one winning; nullptr when there is none.
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Value value;
};

// Nesting deeper than this is refused rather than risking the stack.
inline constexpr int max_depth = 512;

// Reads `text`, which must hold exactly one JSON value with nothing but white
// space around it.
Result<Value> parse(std::string_view text);

// Checks that `text` is exactly one JSON value, as parse() would, without
// keeping anything.
Status check(std::string_view text);

struct Prefix {
  Value value;
  // Bytes of the input taken by the value (not counting what follows it).
  std::size_t length = 0;
};

// Reads the first complete JSON value of `text` and ignores what follows.
Result<Prefix> parse_prefix(std::string_view text);

// Whether `text` is a JSON number as the grammar writes it.
bool is_number_text(std::string_view text);

void write_value(Writer& writer, const Value& value);

}  // namespace rirederud::json
