/*
 * Tests reading and writing quelmspec.json files. decode_spec parses text into a QuelmSpec,
 * encode_spec writes it back in a fixed two-space form, and write_spec_file replaces the file on
 * disk. The round-trip cases show which members are kept, ordered and normalised. The failure
 * cases pin exact messages with a dotted path to the bad value. The file cases check modes and
 * that no temporary file is left behind.
 */
#include "functionspec/spec_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/file_io.h"
#include "support/temp_dir.h"

namespace rirederud::functionspec {
namespace {

// A spec file already in its written form: reading and writing it gives the
// same bytes back.
constexpr const char* canonical_spec = R"({
  "name": "Image resizer",
  "$quelmspecversion": "v1.0.0",
  "schemaUrl": "https://example.test/quelmspec.schema.json",
  "shortname": "img-resize",
  "runtime": "python312",
  "entrypoint": "handler",
  "description": "Resizes images \u0026 keeps the \u003cratio\u003e",
  "requirements": {
    "requestType": "POST",
    "inputType": "JSON",
    "outputType": "FILE",
    "queryParams": [
      {
        "name": "width",
        "required": true,
        "description": "Target width",
        "exampleData": "640"
      },
      null
    ],
    "inputSchema": {
      "type": "object",
      "z": 1.50e2,
      "big": 123456789012345678901234567890
    },
    "inputJsonSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "properties": {
        "width": {
          "type": "integer",
          "minimum": 1.0,
          "maxLength": 0
        },
        "fit": {
          "enum": [
            "cover",
            1.5
          ]
        }
      },
      "type": "object",
      "required": [
        "width"
      ]
    },
    "inputJsonExample": "{\"width\": 640}",
    "outputFileSchema": {
      "extensions": [
        ".png"
      ],
      "required": true
    },
    "readmeEncoded": ""
  },
  "tags": [
    "image"
  ],
  "ai": true
})";

// Some values survive unchanged: number text such as 1.50e2 and a 30-digit integer inside
// inputSchema, a null query parameter kept as a null entry, and an empty readmeEncoded kept as
// present rather than dropped.
TEST(SpecFile, CanonicalFileRoundTripsByteForByte) {
  auto spec = decode_spec(canonical_spec);
  ASSERT_TRUE(spec) << spec.error().message;
  EXPECT_EQ(spec->short_name, "img-resize");
  ASSERT_TRUE(spec->requirements);
  EXPECT_EQ(spec->requirements->query_params.size(), 2u);
  EXPECT_FALSE(spec->requirements->query_params[1]);
  EXPECT_EQ(spec->requirements->readme_encoded, std::optional<std::string>(""));
  EXPECT_EQ(encode_spec(*spec), canonical_spec);
}

TEST(SpecFile, RewriteNormalisesWhatTheRecordsDefine) {
  // Member names match regardless of case, and unknown members are dropped. An empty description,
  // empty tags and a false ai are left out on writing. Runtime and entrypoint are written even
  // when empty, and unset input and output types come out as null.
  auto spec = decode_spec(R"({"Name":"x","unknown":{"deep":[1]},"SHORTNAME":"fn","runtime":"go122",
    "entrypoint":"Main","description":"","tags":[],"ai":false,"overload":true,
    "requirements":{"requestType":"GET","inputJsonSchema":{"uniqueItems":false,"x-extra":1},
      "outputJsonSchema":{"not":{},"$defs":{"b":true,"a":{"type":"string","bogus":1}},
        "const":{"z":1.50,"a":[1e2,-0.0]},"multipleOf":0.50,"minItems":3,"dependentRequired":{"y":["a"],"x":[]}},
      "outputSchema":null}})");
  ASSERT_TRUE(spec) << spec.error().message;
  // Inside a schema, keywords come out in the record's order rather than the input's. Unknown
  // keywords and a false uniqueItems vanish, and a schema left empty becomes true. $defs and
  // dependentRequired are sorted by key. Const values are re-encoded (1.50 becomes 1.5, 1e2
  // becomes 100), while multipleOf keeps its 0.50 text.
  EXPECT_EQ(encode_spec(*spec), R"({
  "name": "x",
  "shortname": "fn",
  "runtime": "go122",
  "entrypoint": "Main",
  "requirements": {
    "requestType": "GET",
    "inputType": null,
    "outputType": null,
    "inputJsonSchema": true,
    "outputJsonSchema": {
      "$defs": {
        "a": {
          "type": "string"
        },
        "b": true
      },
      "not": true,
      "const": {
        "a": [
          100,
          -0
        ],
        "z": 1.5
      },
      "multipleOf": 0.50,
      "minItems": 3,
      "dependentRequired": {
        "x": [],
        "y": [
          "a"
        ]
      }
    }
  },
  "overload": true
})");
}

// false and true stay booleans both as a whole schema and as subschemas, and json::encode writes
// the compact form.
TEST(SpecFile, BooleanSchemasStayBooleans) {
  auto spec = decode_spec(R"({"requirements":{"requestType":"GET","inputJsonSchema":false,
    "outputJsonSchema":{"items":false,"additionalProperties":true}}})");
  ASSERT_TRUE(spec) << spec.error().message;
  EXPECT_EQ(json::encode(*spec->requirements),
            R"({"requestType":"GET","inputType":null,"outputType":null,"inputJsonSchema":false,)"
            R"("outputJsonSchema":{"items":false,"additionalProperties":true}})");
}

TEST(SpecFile, DecodingFailuresNameTheCause) {
  // Each message gives the path to the bad value, with dots for members and brackets for array
  // indexes. Integer keywords must be whole and non-negative, and numbers beyond double range are
  // refused. Errors at the top level carry no path.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name": 5})", "at name: expected a string, found a number"},
      {R"({"ai": "yes"})", "at ai: expected a boolean, found a string"},
      {R"({"requirements": []})", "at requirements: expected an object, found an array"},
      {R"({"requirements": {"queryParams": [{"required": 1}]}})",
       "at requirements.queryParams[0].required: expected a boolean, found a number"},
      {R"({"requirements": {"inputJsonSchema": {"type": ["string", "null"]}}})",
       "at requirements.inputJsonSchema.type: expected a string, found an array"},
      {R"({"requirements": {"outputJsonSchema": {"properties": {"a": {"minLength": -1}}}}})",
       "at requirements.outputJsonSchema.properties.a.minLength: expected a non-negative integer, found -1"},
      {R"({"requirements": {"outputJsonSchema": {"maxItems": 2.5}}})",
       "at requirements.outputJsonSchema.maxItems: expected a non-negative integer, found 2.5"},
      {R"({"requirements": {"inputJsonSchema": "string"}})",
       "at requirements.inputJsonSchema: expected a schema (true, false or an object), found a string"},
      {R"({"requirements": {"inputJsonSchema": {"enum": [1e400]}}})",
       "at requirements.inputJsonSchema.enum[0]: number 1e400 out of range"},
      {"[]", "expected an object, found an array"},
      {"", "unexpected end of json input"},
  };
  for (const auto& [text, message] : cases) {
    auto spec = decode_spec(text);
    ASSERT_FALSE(spec) << text;
    EXPECT_EQ(spec.error().message, message);
  }
}

// Only the permission bits of st_mode are kept, so results compare directly with octal modes such
// as 0600.
mode_t file_mode(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// The listing order is unspecified, so it is only compared where exactly one name is expected.
std::vector<std::string> directory_entries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(SpecFile, WriteReplacesTheFileKeepingItsMode) {
  testing::TempDir directory;
  const auto path = directory.path() / "quelmspec.json";
  std::ofstream(path) << "{\"name\":\"old\", \"shortname\": \"old\"}";
  std::filesystem::permissions(path, std::filesystem::perms(0600));

  // The old file has loose spacing and lacks runtime and entrypoint. After the rewrite those are
  // written as empty strings in the canonical layout.
  auto spec = decode_spec(*read_file(path));
  ASSERT_TRUE(spec);
  spec->short_name = "new-name";
  ASSERT_TRUE(write_spec_file(path, *spec));
  EXPECT_EQ(*read_file(path),
            "{\n  \"name\": \"old\",\n  \"shortname\": \"new-name\",\n  \"runtime\": \"\",\n  "
            "\"entrypoint\": \"\"\n}");
  // The replacement keeps the old 0600 mode, and only quelmspec.json remains, so no temporary file
  // stayed behind.
  EXPECT_EQ(file_mode(path), 0600u);
  EXPECT_THAT(directory_entries(directory.path()), ::testing::ElementsAre("quelmspec.json"));
}

TEST(SpecFile, NewFileGetsReadableMode) {
  testing::TempDir directory;
  const auto path = directory.path() / "quelmspec.json";
  // Fixing the umask at 022 makes the expected 0644 independent of the caller's environment. The
  // old mask is restored right after the write.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_spec_file(path, QuelmSpec{}));
  ::umask(mask);
  EXPECT_EQ(file_mode(path), 0644u);
}

TEST(SpecFile, FailuresNameThePathAndLeaveNothingBehind) {
  testing::TempDir directory;
  const auto missing = directory.path() / "absent" / "quelmspec.json";
  auto text = read_file(missing);
  ASSERT_FALSE(text);
  // Messages take the form "open <path>: <reason>", with the reason in lower case.
  EXPECT_EQ(text.error().message, "open " + missing.string() + ": no such file or directory");

  auto status = write_spec_file(missing, QuelmSpec{});
  ASSERT_FALSE(status);
  // Only the start, which names the missing folder, and the end of this message are fixed, so the
  // test matches just those.
  EXPECT_THAT(status.error().message,
              ::testing::StartsWith("open " + (directory.path() / "absent").string()));
  EXPECT_THAT(status.error().message, ::testing::EndsWith(": no such file or directory"));

  // A directory in the way of the rename: the temporary file is removed again.
  const auto blocked = directory.path() / "quelmspec.json";
  std::filesystem::create_directories(blocked / "inner");
  EXPECT_FALSE(write_spec_file(blocked, QuelmSpec{}));
  EXPECT_THAT(directory_entries(directory.path()), ::testing::ElementsAre("quelmspec.json"));
}

}  // namespace
}  // namespace rirederud::functionspec
