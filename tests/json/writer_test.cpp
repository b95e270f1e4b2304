/*
 * Tests the JSON writer: quoting text, the shortest text for a number, and a Writer that emits
 * structure call by call, optionally indented, including raw JSON that it reformats.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/value.h"

namespace rirederud::json {
namespace {

TEST(Writer, EscapesTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"<script>&", R"("\u003cscript\u003e\u0026")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xA7", "\"\\u2028\\u2029\xE2\x80\xA7\""},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"a\xFF\xC3(\xED\xA0\x80", R"("a\ufffd\ufffd(\ufffd\ufffd\ufffd")"},
  };
  for (const auto& [text, expected] : cases) {
    std::string out;
    append_quoted(out, text);
    EXPECT_EQ(out, expected) << text;
  }
}

// Plain decimals are used from 1e-6 up to 1e20, and exponents outside that range. 9007199254740993
// is not a double, so it reads back as 9007199254740992.
TEST(Writer, ShortestNumberText) {
  const std::pair<double, std::string> cases[] = {
      {1.5, "1.5"},
      {1.50, "1.5"},
      {100, "100"},
      {-0.25, "-0.25"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e300, "1.5e+300"},
      {0, "0"},
      {9007199254740993.0, "9007199254740992"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(shortest_number_text(value), expected) << value;
}

// Raw text is parsed and rewritten at the writer's indent, keeping the number text 1.50 and the
// repeated "a" key, while "<" is escaped again.
TEST(Writer, RawTextIsReindentedAndReescaped) {
  Writer writer(2);
  writer.begin_object();
  writer.key("raw");
  writer.raw("{ \"a\" : [ 1.50 , \"<\" ], \"a\": {} }");
  writer.end_object();
  EXPECT_EQ(writer.text(),
            "{\n  \"raw\": {\n    \"a\": [\n      1.50,\n      \"\\u003c\"\n    ],\n    \"a\": {}\n  }\n}");
}

TEST(Writer, EmptyContainersStayOnOneLine) {
  Writer writer(2);
  writer.begin_array();
  writer.begin_object();
  writer.end_object();
  writer.begin_array();
  writer.end_array();
  writer.end_array();
  EXPECT_EQ(writer.text(), "[\n  {},\n  []\n]");
}

}  // namespace
}  // namespace rirederud::json
