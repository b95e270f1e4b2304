#pragma once

#include <string_view>

#include "core/result.h"
#include "json/record.h"
#include "json/value.h"

namespace rirederud::functionspec {

// A JSON Schema (2020-12 vocabulary) document held in its written form: true,
// false, or an object of the known keywords in their canonical order, with
// empty keywords left out, map-like keywords sorted and generic values
// ("enum", "const", "default", "examples") in their plain double-precision
// form. Unknown keywords are dropped on reading.
struct JsonSchema {
  json::Value document;
};

// Checks `input` as a schema and brings it into the canonical form above.
// "type" must be a single string and the count limits non-negative integers.
Result<json::Value> canonical_schema(json::Value input);

// A generic value with numbers in their shortest double-precision text and
// object keys sorted (a repeated key's later value winning).
Result<json::Value> canonical_generic(json::Value input);

}  // namespace rirederud::functionspec

namespace rirederud::json {

template <>
struct Codec<functionspec::JsonSchema> {
  static Status read(ValueReader& value, functionspec::JsonSchema& target);
  static void write(Writer& writer, const functionspec::JsonSchema& source) {
    write_value(writer, source.document);
  }
  static bool empty(const functionspec::JsonSchema&) { return false; }
};

}  // namespace rirederud::json
