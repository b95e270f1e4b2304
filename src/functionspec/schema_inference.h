#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "json/value.h"

namespace rirederud::functionspec {

// The type word of a sample value: "integer" for a number that is a signed
// 64-bit decimal integer as written (no point, no exponent), "number" for
// every other number, else "string", "boolean", "object", "array", "null".
std::string_view json_type_word(const json::Value& sample);

// The schema node describing `sample`: its "type", "items" from the first
// element of a non-empty array, "properties" for every object and "required"
// for an object with keys. Keys of every node are in ascending byte order.
json::Value schema_node(const json::Value& sample);

// A basic 2020-12 JSON Schema for the first JSON value in `sample_text` (what
// follows it is ignored), compact when `flat`, else indented by two spaces.
Result<std::string> generate_json_schema(std::string_view sample_text, bool flat);

}  // namespace rirederud::functionspec
