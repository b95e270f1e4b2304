/*
 * Builds a basic JSON Schema from one sample JSON value. generate_json_schema parses the first
 * value in the text and builds the root object. schema_node recurses over the sample,
 * json_type_word names each value's type, and object_schema builds each object's properties and
 * required list from latest_members. Members are appended in ascending key order, so every object
 * comes out sorted without a later sort.
 */
#include "functionspec/schema_inference.h"

#include <charconv>
#include <cstdint>
#include <map>

#include "json/writer.h"

namespace rirederud::functionspec {

namespace {

using json::Value;

// The root's "$schema" value; the next line is its "title".
constexpr std::string_view schema_dialect = "https://json-schema.org/draft/2020-12/schema";
constexpr std::string_view schema_title = "Generated schema from quelmfaas";

Value string_value(std::string_view text) {
  Value result;
  result.kind = Value::Kind::string;
  result.text = std::string(text);
  return result;
}

Value object_value() {
  Value result;
  result.kind = Value::Kind::object;
  return result;
}

// True only for decimal text with no point or exponent that fits a signed 64-bit integer: "-5" is
// true, "4.0" and "1e3" are false, and "9223372036854775808" is false because from_chars reports
// it out of range.
bool is_int64_text(std::string_view text) {
  if (text.find_first_of(".eE") != std::string_view::npos) return false;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// An object's members with each key once (a repeated key's later value
// winning), in ascending byte order of the keys.
std::map<std::string, const Value*> latest_members(const Value& object) {
  std::map<std::string, const Value*> result;
  // Later duplicates overwrite the map entry, so {"b":1,"a":2,"b":"x"} gives a→2 and b→"x". The
  // pointers borrow from `object`, which must outlive the map.
  for (const auto& member : object.members) result[member.key] = &member.value;
  return result;
}

struct ObjectSchema {
  Value properties;
  Value required;
};

// Every key is listed as required because the sample has it; an empty object gives empty
// properties and an empty required array.
ObjectSchema object_schema(const Value& sample) {
  ObjectSchema result{object_value(), Value{}};
  result.required.kind = Value::Kind::array;
  for (const auto& [key, value] : latest_members(sample)) {
    result.properties.members.push_back({key, schema_node(*value)});
    result.required.elements.push_back(string_value(key));
  }
  return result;
}

}  // namespace

std::string_view json_type_word(const Value& sample) {
  switch (sample.kind) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return "boolean";
    case Value::Kind::number:
      return is_int64_text(sample.text) ? "integer" : "number";
    case Value::Kind::string:
      return "string";
    case Value::Kind::array:
      return "array";
    case Value::Kind::object:
      break;
  }
  return "object";
}

Value schema_node(const Value& sample) {
  Value node = object_value();
  // Only the first element is sampled: [1, "x"] gives items of type "integer".
  if (sample.kind == Value::Kind::array && !sample.elements.empty()) {
    node.members.push_back({"items", schema_node(sample.elements.front())});
  }
  if (sample.kind == Value::Kind::object) {
    ObjectSchema object = object_schema(sample);
    const bool has_keys = !object.required.elements.empty();
    node.members.push_back({"properties", std::move(object.properties)});
    if (has_keys) node.members.push_back({"required", std::move(object.required)});
  }
  node.members.push_back({"type", string_value(json_type_word(sample))});
  return node;
}

Result<std::string> generate_json_schema(std::string_view sample_text, bool flat) {
  auto sample = json::parse_prefix(sample_text);
  // A parse error is returned unchanged, before any schema is built.
  if (!sample) return sample.error();

  Value root = object_value();
  root.members.push_back({"$schema", string_value(schema_dialect)});
  // Root members are pushed in ascending key order ("$" sorts before letters). Properties appear
  // only for an object sample, while the root type is written as "object" in every case.
  if (sample->value.kind == Value::Kind::object) {
    ObjectSchema object = object_schema(sample->value);
    const bool has_keys = !object.required.elements.empty();
    root.members.push_back({"properties", std::move(object.properties)});
    if (has_keys) root.members.push_back({"required", std::move(object.required)});
  }
  root.members.push_back({"title", string_value(schema_title)});
  root.members.push_back({"type", string_value("object")});

  json::Writer writer(flat ? 0 : 2);
  json::write_value(writer, root);
  return writer.take();
}

}  // namespace rirederud::functionspec
