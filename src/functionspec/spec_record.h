/*
 * Declares the records of a project's quelmspec.json and how each maps to JSON. Each struct's
 * json_fields returns a tuple of json::field entries, pairing a JSON key with a member and
 * sometimes a write mode, for the json record layer to read and write. QuelmSpec is the root and
 * optionally holds a FunctionRequirement. The FunctionRequirement holds QueryParam entries and
 * keeps each input and output schema in three forms: as a raw value, as a JsonSchema and as text.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "functionspec/json_schema.h"
#include "json/record.h"
#include "json/types.h"

namespace rirederud::functionspec {

// validate_params rejects an empty name and replaces an empty description or example_data with
// "NO_DESC".
struct QueryParam {
  std::string name;
  bool required = false;
  std::string description;
  std::string example_data;

  // JSON keys are camelCase where members use underscores, e.g. example_data is "exampleData". No
  // key here has an omit mode.
  static constexpr auto json_fields() {
    using json::field;
    return std::tuple{field("name", &QueryParam::name), field("required", &QueryParam::required),
                      field("description", &QueryParam::description),
                      field("exampleData", &QueryParam::example_data)};
  }
};

// The request and response contract of a function.
struct FunctionRequirement {
  // Must be non-empty for validate_params, which upper-cases it and accepts only GET, POST, PUT or
  // DELETE.
  std::string request_type;
  // Checked and upper-cased by validate_params only when present; it must then be JSON, FILE or
  // NONE. The same holds for output_type.
  std::optional<std::string> input_type;
  std::optional<std::string> output_type;
  // An absent entry makes validate_params fail.
  std::vector<std::optional<QueryParam>> query_params;
  // Kept as a json::RawValue, beside the JsonSchema form on the next line and the text form after
  // it.
  std::optional<json::RawValue> input_schema;
  std::optional<JsonSchema> input_json_schema;
  std::optional<std::string> input_json_schema_encoded;
  std::optional<std::string> input_json_example;
  std::optional<json::RawValue> output_schema;
  std::optional<JsonSchema> output_json_schema;
  std::optional<std::string> output_json_schema_encoded;
  std::optional<std::string> output_json_example;
  // Each holds a FileSchema object.
  std::optional<json::RawValue> input_file_schema;
  std::optional<std::string> input_file_schema_encoded;
  std::optional<json::RawValue> output_file_schema;
  std::optional<std::string> output_file_schema_encoded;
  std::optional<std::string> readme_encoded;
  std::optional<std::string> function_calling_encoded;

  static constexpr auto json_fields() {
    using json::field;
    using R = FunctionRequirement;
    // Each optional below is skipped on write when absent, and queryParams when empty. The first
    // three keys carry no mode.
    constexpr auto absent = json::Write::omit_absent;
    return std::tuple{field("requestType", &R::request_type),
                      field("inputType", &R::input_type),
                      field("outputType", &R::output_type),
                      field("queryParams", &R::query_params, json::Write::omit_empty),
                      field("inputSchema", &R::input_schema, absent),
                      field("inputJsonSchema", &R::input_json_schema, absent),
                      field("inputJsonSchemaEncoded", &R::input_json_schema_encoded, absent),
                      field("inputJsonExample", &R::input_json_example, absent),
                      field("outputSchema", &R::output_schema, absent),
                      field("outputJsonSchema", &R::output_json_schema, absent),
                      field("outputJsonSchemaEncoded", &R::output_json_schema_encoded, absent),
                      field("outputJsonExample", &R::output_json_example, absent),
                      field("inputFileSchema", &R::input_file_schema, absent),
                      field("inputFileSchemaEncoded", &R::input_file_schema_encoded, absent),
                      field("outputFileSchema", &R::output_file_schema, absent),
                      field("outputFileSchemaEncoded", &R::output_file_schema_encoded, absent),
                      field("readmeEncoded", &R::readme_encoded, absent),
                      field("functionCallingEncoded", &R::function_calling_encoded, absent)};
  }
};

// Describes the file a function takes as input or gives as output.
struct FileSchema {
  std::vector<std::string> extensions;
  bool required = false;
  std::string description;

  // Every key uses omit_empty, unlike QueryParam, whose keys carry no mode.
  static constexpr auto json_fields() {
    using json::field;
    constexpr auto omit = json::Write::omit_empty;
    return std::tuple{field("extensions", &FileSchema::extensions, omit),
                      field("required", &FileSchema::required, omit),
                      field("description", &FileSchema::description, omit)};
  }
};

// Samples for one programming language, attached to a version in the library.
struct LanguageSamples {
  std::string language;
  std::string params;
  std::string input;
  std::string output;
  std::string sdk_code;

  static constexpr auto json_fields() {
    using json::field;
    constexpr auto omit = json::Write::omit_empty;
    return std::tuple{
        field("language", &LanguageSamples::language, omit), field("params", &LanguageSamples::params, omit),
        field("input", &LanguageSamples::input, omit), field("output", &LanguageSamples::output, omit),
        field("sdkCode", &LanguageSamples::sdk_code, omit)};
  }
};

// The content of a project's quelmspec.json.
struct QuelmSpec {
  std::string name;
  // validate sets this to "v1.0.0" when empty and then requires the v-prefixed semantic version
  // form.
  std::string quelmspec_version;
  std::string schema_url;
  // Written as "shortname"; validate requires 5 to 25 characters, each a letter, a digit or '-'.
  std::string short_name;
  // validate requires an exact match with an entry of all_runtimes.
  std::string runtime;
  std::string entry_point;
  std::string description;
  // validate_params fails when this is absent.
  std::optional<FunctionRequirement> requirements;
  std::vector<std::string> tags;
  bool ai = false;
  bool overload = false;

  static constexpr auto json_fields() {
    using json::field;
    constexpr auto omit = json::Write::omit_empty;
    // The version key starts with "$", and "shortname" and "entrypoint" are lower-case. name,
    // shortname, runtime and entrypoint carry no omit mode.
    return std::tuple{field("name", &QuelmSpec::name),
                      field("$quelmspecversion", &QuelmSpec::quelmspec_version, omit),
                      field("schemaUrl", &QuelmSpec::schema_url, omit),
                      field("shortname", &QuelmSpec::short_name),
                      field("runtime", &QuelmSpec::runtime),
                      field("entrypoint", &QuelmSpec::entry_point),
                      field("description", &QuelmSpec::description, omit),
                      field("requirements", &QuelmSpec::requirements, json::Write::omit_absent),
                      field("tags", &QuelmSpec::tags, omit),
                      field("ai", &QuelmSpec::ai, omit),
                      field("overload", &QuelmSpec::overload, omit)};
  }
};

}  // namespace rirederud::functionspec
