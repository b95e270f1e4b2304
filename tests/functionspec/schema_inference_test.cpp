/*
 * Tests generate_json_schema, which infers a JSON Schema document from one sample JSON value.
 * Parameterised cases compare compact output with a fixed head and tail that have the inferred
 * properties between them. One case checks the two-space indented form, and the rest check that
 * malformed or very deeply nested input gives an error instead of a schema.
 */
#include "functionspec/schema_inference.h"

#include <gtest/gtest.h>

namespace rirederud::functionspec {
namespace {

// Every compact schema starts and ends with these members, so a case only spells out its
// properties and required list.
constexpr const char* head = R"({"$schema":"https://json-schema.org/draft/2020-12/schema",)";
constexpr const char* tail = R"("title":"Generated schema from quelmfaas","type":"object"})";

struct InferenceCase {
  const char* sample;
  // The flat schema between the "$schema" and "title" members.
  const char* middle;
};

class SchemaInference : public ::testing::TestWithParam<InferenceCase> {};

TEST_P(SchemaInference, DescribesTheSample) {
  auto schema = generate_json_schema(GetParam().sample, true);
  ASSERT_TRUE(schema) << schema.error().message;
  EXPECT_EQ(*schema, std::string(head) + GetParam().middle + tail) << GetParam().sample;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SchemaInference,
    ::testing::Values(
        InferenceCase{R"({"b": 1, "a": "x"})",
                      R"("properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":["a","b"],)"},
        InferenceCase{R"({"n": 1.0, "m": 1e3, "o": 9223372036854775808, "p": -9223372036854775809})",
                      R"("properties":{"m":{"type":"number"},"n":{"type":"number"},"o":{"type":"number"},)"
                      R"("p":{"type":"number"}},"required":["m","n","o","p"],)"},
        InferenceCase{R"({"i": 9223372036854775807, "z": -0, "x": 1e999})",
                      R"("properties":{"i":{"type":"integer"},"x":{"type":"number"},"z":{"type":"integer"}},)"
                      R"("required":["i","x","z"],)"},
        InferenceCase{R"({"l": [{"k": true}, 5]})",
                      R"("properties":{"l":{"items":{"properties":{"k":{"type":"boolean"}},"required":["k"],)"
                      R"("type":"object"},"type":"array"}},"required":["l"],)"},
        InferenceCase{R"({"e": [], "o": {}, "z": null})",
                      R"("properties":{"e":{"type":"array"},"o":{"properties":{},"type":"object"},)"
                      R"("z":{"type":"null"}},"required":["e","o","z"],)"},
        InferenceCase{"{}", R"("properties":{},)"},
        InferenceCase{R"({"a": 1} trailing {{{ text)",
                      R"("properties":{"a":{"type":"integer"}},"required":["a"],)"},
        InferenceCase{R"({"a&b": "<x>"})",
                      R"("properties":{"a\u0026b":{"type":"string"}},"required":["a\u0026b"],)"},
        InferenceCase{R"({"k": 1, "k": "later"})",
                      R"("properties":{"k":{"type":"string"}},"required":["k"],)"},
        InferenceCase{
            R"({"b": 0, "B": 0, "a": 0, "\u00e9": 0})",
            "\"properties\":{\"B\":{\"type\":\"integer\"},\"a\":{\"type\":\"integer\"},\"b\":{\"type\":"
            "\"integer\"},\"\xC3\xA9\":{\"type\":\"integer\"}},\"required\":[\"B\",\"a\",\"b\",\"\xC3\xA9\"]"
            ","},
        InferenceCase{"[1, 2]", ""}, InferenceCase{"\"text\"", ""}, InferenceCase{"null", ""}));

TEST(SchemaInference, IndentsByTwoSpaces) {
  // An empty object keeps an empty properties member, while an empty array gets no items. An
  // array's items schema comes from its element.
  auto schema = generate_json_schema(R"({"o": {}, "e": [], "l": [1]})", false);
  ASSERT_TRUE(schema) << schema.error().message;
  EXPECT_EQ(*schema, R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "properties": {
    "e": {
      "type": "array"
    },
    "l": {
      "items": {
        "type": "integer"
      },
      "type": "array"
    },
    "o": {
      "properties": {},
      "type": "object"
    }
  },
  "required": [
    "e",
    "l",
    "o"
  ],
  "title": "Generated schema from quelmfaas",
  "type": "object"
})");
}

TEST(SchemaInference, FailsOnTextWithoutACompleteValue) {
  // Single-quoted keys, a trailing comma, an unfinished object or whitespace alone all fail. This
  // is unlike trailing text after a complete value, which is accepted.
  for (const char* sample : {"", "   ", "{", R"({"a": })", "{'a': 1}", "nope", R"({"a": [1,]})"}) {
    EXPECT_FALSE(generate_json_schema(sample, true)) << sample;
  }
}

TEST(SchemaInference, SurvivesDeepNesting) {
  std::string sample;
  // 400 object-and-array pairs make 800 levels of nesting, and a million unclosed brackets go
  // deeper still. Both calls must return an error rather than run out of stack.
  for (int i = 0; i < 400; ++i) sample += "{\"k\":[";
  sample += "1";
  for (int i = 0; i < 400; ++i) sample += "]}";
  EXPECT_FALSE(generate_json_schema(sample, true));
  EXPECT_FALSE(generate_json_schema(std::string(1'000'000, '['), false));
}

}  // namespace
}  // namespace rirederud::functionspec
