/*
 * Tests the JSON value parser. parse builds a tree that keeps number text, duplicate members and
 * their order. parse_prefix reads one value and reports how many bytes it took. check validates
 * without building, and must agree with parse on success and on every message.
 */
#include "json/value.h"

#include <gtest/gtest.h>

namespace rirederud::json {
namespace {

// Both "b" members are kept, so there are three; find returns the later one, "2", and -0 keeps its
// sign as text.
TEST(Value, ParsesAndKeepsNumberTextAndMemberOrder) {
  auto value = parse(R"({"b":1.50,"a":[true,false,null,-0,"s"],"b":2})");
  ASSERT_TRUE(value) << value.error().message;
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].value.text, "1.50");
  EXPECT_EQ(value->find("b")->text, "2");
  EXPECT_EQ(value->find("a")->elements[3].text, "-0");
  EXPECT_EQ(value->find("missing"), nullptr);
}

// Input that ends in the middle of a value, such as "1." or "nul", reports end of input rather
// than an offset.
TEST(Value, ParseErrorsNameTheCauseAndOffset) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of json input"},
      {"{\"a\":", "unexpected end of json input"},
      {"{\"a\" 1}", "invalid character '1' at offset 5"},
      {"[1,]", "invalid character ']' at offset 3"},
      {"01", "invalid character after top-level value at offset 1"},
      {"1.", "unexpected end of json input"},
      {"-", "unexpected end of json input"},
      {"\"a\nb\"", "invalid control character in string at offset 2"},
      {"\"\\q\"", "invalid escape 'q' in string at offset 2"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u escape at offset 5"},
      {"nul", "unexpected end of json input"},
      {"\x01", "invalid character byte 0x01 at offset 0"},
      {"{} x", "invalid character after top-level value at offset 3"},
  };
  for (const auto& [text, message] : cases) {
    auto value = parse(text);
    ASSERT_FALSE(value) << text;
    EXPECT_EQ(value.error().message, message) << text;
  }
}

TEST(Value, LoneSurrogatesBecomeReplacementCharacters) {
  auto value = parse(R"(["\ud800x","\udc00","\ud83d\u0041"])");
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(value->elements[0].text, "\xEF\xBF\xBDx");
  EXPECT_EQ(value->elements[1].text, "\xEF\xBF\xBD");
  EXPECT_EQ(value->elements[2].text,
            "\xEF\xBF\xBD"
            "A");
}

TEST(Value, PrefixIgnoresWhatFollows) {
  auto prefix = parse_prefix(R"( {"a":1} ]]] not json)");
  ASSERT_TRUE(prefix) << prefix.error().message;
  // The length is eight: the leading space plus the seven characters of {"a":1}.
  EXPECT_EQ(prefix->length, 8u);
  EXPECT_EQ(prefix->value.find("a")->text, "1");
}

TEST(Value, DeepNestingIsRefusedNotOverflowed) {
  auto value = parse(std::string(100000, '['));
  ASSERT_FALSE(value);
  // The parser stops at offset 513 of the 100000 brackets instead of working through them all.
  EXPECT_EQ(value.error().message, "json nested too deeply at offset 513");
}

// Long texts are first checked by the parser library; whatever it decides,
// check() must come out as parse() does, down to the message.
TEST(Value, CheckOfALongTextAgreesWithParse) {
  const std::string filler = "[\"" + std::string(5000, 'x') + "\",";
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Each case starts with a 5000-byte string, so the text is long enough for the library check to
  // run before the fault. The two nested cases sit at adjacent depths, so both paths are compared
  // on either side of one step.
  const std::pair<std::string, std::string> cases[] = {
      {"valid", filler + "1]"},
      {"lone surrogate", filler + "\"\\ud800\"]"},
      {"integer of 30 digits", filler + "123456789012345678901234567890]"},
      {"number past double", filler + "1e400]"},
      {"invalid utf-8", filler + "\"\xff\"]"},
      {"control character", filler + "\"a\nb\"]"},
      {"invalid escape", filler + "\"\\q\"]"},
      {"trailing comma", filler + "1,]"},
      {"deepest nesting", filler + nested(512) + "]"},
      {"too deep", filler + nested(513) + "]"},
  };
  for (const auto& [name, text] : cases) {
    auto parsed = parse(text);
    auto checked = check(text);
    ASSERT_EQ(checked.ok(), parsed.ok()) << name;
    if (!parsed) {
      EXPECT_EQ(checked.error().message, parsed.error().message) << name;
    }
  }
}

}  // namespace
}  // namespace rirederud::json
