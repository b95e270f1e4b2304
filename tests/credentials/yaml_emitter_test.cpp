/*
 * Checks how yaml_scalar writes an API key as a YAML scalar and that encode_key_file's output
 * decodes back to the same text. A table fixes the exact form for each case: plain, double-quoted,
 * double-quoted with escapes, or single-quoted. A seeded random test builds mixtures of awkward
 * characters and checks only the round trip. Text that is not valid UTF-8 must be refused by both
 * writers.
 */
#include "credentials/yaml_emitter.h"

#include <gtest/gtest.h>

#include <random>

#include "credentials/key_file.h"

namespace rirederud::credentials {
namespace {

// The key's text and the exact scalar yaml_scalar must produce for it.
struct QuotingCase {
  std::string text;
  std::string written;
};

class YamlQuoting : public ::testing::TestWithParam<QuotingCase> {};

// Checks the exact written form and then the full file round trip. A form that looks right but
// decodes differently still fails.
TEST_P(YamlQuoting, WritesTheExpectedFormAndReadsBackTheSameText) {
  const auto& [text, written] = GetParam();
  auto scalar = yaml_scalar(text);
  ASSERT_TRUE(scalar.ok()) << scalar.error().message;
  EXPECT_EQ(*scalar, written);

  auto file = encode_key_file({text, "rirederud"});
  ASSERT_TRUE(file.ok());
  // The file is always two lines, the key and then env, with the scalar placed after "apikey: "
  // unchanged.
  EXPECT_EQ(*file, "apikey: " + written + "\nenv: rirederud\n");
  auto read = decode_key_file(*file);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->api_key, text);
  // The env value must come through unchanged next to any key.
  EXPECT_EQ(read->env, "rirederud");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, YamlQuoting,
    ::testing::Values(
        // Plain when the text reads back as itself.
        QuotingCase{"qf_live_4f9a8b7c6d5e", "qf_live_4f9a8b7c6d5e"},
        QuotingCase{"a#b:c,d[e]{f}", "a#b:c,d[e]{f}"}, QuotingCase{"it's-a-key", "it's-a-key"},
        QuotingCase{"-dash-first", "-dash-first"}, QuotingCase{"clé-секрет-鍵", "clé-секрет-鍵"},
        // Double quotes when the plain form would read as another type.
        QuotingCase{"", "\"\""}, QuotingCase{"123456789012345", "\"123456789012345\""},
        QuotingCase{"-42", "\"-42\""}, QuotingCase{"0x1F2E", "\"0x1F2E\""}, QuotingCase{"0o17", "\"0o17\""},
        QuotingCase{"0b1010", "\"0b1010\""}, QuotingCase{"1_000", "\"1_000\""},
        QuotingCase{"3.14", "\"3.14\""}, QuotingCase{"6.02e23", "\"6.02e23\""},
        QuotingCase{".inf", "\".inf\""}, QuotingCase{".NaN", "\".NaN\""}, QuotingCase{"yes", "\"yes\""},
        QuotingCase{"Off", "\"Off\""}, QuotingCase{"TRUE", "\"TRUE\""}, QuotingCase{"y", "\"y\""},
        QuotingCase{"null", "\"null\""}, QuotingCase{"~", "\"~\""},
        QuotingCase{"2024-03-05", "\"2024-03-05\""},
        QuotingCase{"2001-12-14t21:59:43.10-05:00", "\"2001-12-14t21:59:43.10-05:00\""},
        QuotingCase{"1:20", "\"1:20\""}, QuotingCase{"190:20:30.15", "\"190:20:30.15\""},
        QuotingCase{"<<", "\"<<\""},
        // Double quotes with escapes for characters a document cannot hold as they are.
        QuotingCase{"tab\there", "\"tab\\there\""}, QuotingCase{"bell\a", "\"bell\\a\""},
        QuotingCase{"del\x7f", "\"del\\x7F\""}, QuotingCase{"nel\xc2\x85", "\"nel\\u0085\""},
        QuotingCase{"ls\xe2\x80\xa8", "\"ls\\u2028\""}, QuotingCase{"bom\xef\xbb\xbf", "\"bom\\uFEFF\""},
        QuotingCase{"q\"\\\t", "\"q\\\"\\\\\\t\""},
        // Single quotes when only the plain scalar's character rules stand in the way.
        QuotingCase{" leading blank", "' leading blank'"},
        QuotingCase{"trailing blank ", "'trailing blank '"}, QuotingCase{"key: value", "'key: value'"},
        QuotingCase{"ends with colon:", "'ends with colon:'"}, QuotingCase{"a #comment", "'a #comment'"},
        QuotingCase{"#hash", "'#hash'"}, QuotingCase{"&anchor", "'&anchor'"},
        QuotingCase{"*alias", "'*alias'"}, QuotingCase{"!tag", "'!tag'"},
        QuotingCase{"|literal", "'|literal'"}, QuotingCase{">folded", "'>folded'"},
        QuotingCase{"%directive", "'%directive'"}, QuotingCase{"@at", "'@at'"},
        QuotingCase{"`tick", "'`tick'"}, QuotingCase{"[flow", "'[flow'"}, QuotingCase{"{flow", "'{flow'"},
        QuotingCase{",comma", "',comma'"}, QuotingCase{"- item", "'- item'"}, QuotingCase{"? key", "'? key'"},
        QuotingCase{"---marker", "'---marker'"}, QuotingCase{"'quoted'", "'''quoted'''"},
        QuotingCase{"\"dq", "'\"dq'"}, QuotingCase{" 123", "' 123'"}));

// Whatever the text, the written file reads back as the same text.
TEST(YamlQuoting, RoundTripsMixturesOfAwkwardCharacters) {
  // Each piece is a character that changes quoting on its own: indicators, quotes, blanks, control
  // and line-break characters, number and boolean letters, and multi-byte UTF-8.
  const std::vector<std::string> pieces{"a",
                                        "Z",
                                        "0",
                                        "1",
                                        "9",
                                        " ",
                                        ":",
                                        "#",
                                        "-",
                                        "?",
                                        "'",
                                        "\"",
                                        "\\",
                                        "\t",
                                        "\n",
                                        ".",
                                        "!",
                                        "&",
                                        "*",
                                        "[",
                                        "]",
                                        "{",
                                        "}",
                                        ",",
                                        "|",
                                        ">",
                                        "%",
                                        "@",
                                        "`",
                                        "~",
                                        "y",
                                        "n",
                                        "x",
                                        "e",
                                        "_",
                                        "+",
                                        "é",
                                        "\x7f",
                                        "\x01",
                                        "\xc2\x85",
                                        "\xe2\x80\xa8",
                                        "\xef\xbb\xbf",
                                        "鍵",
                                        "\xf0\x9f\x94\x91"};
  // A fixed seed makes every run try the same 3000 texts, so a failure can be repeated.
  std::mt19937 random(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Between 0 and 7 pieces, so the empty text and single characters are included.
    const int length = static_cast<int>(random() % 8);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    auto file = encode_key_file({text, "rirederud"});
    ASSERT_TRUE(file.ok()) << text;
    auto read = decode_key_file(*file);
    ASSERT_TRUE(read.ok()) << *file << ": " << read.error().message;
    // ASSERT stops at the first mismatch and prints the file that was written for it.
    ASSERT_EQ(read->api_key, text) << *file;
  }
}

TEST(YamlQuoting, RefusesTextThatIsNotUtf8) {
  // Each text breaks UTF-8 in a different way, and at different positions: at the start, at the
  // end, and in the middle.
  for (std::string text : {"\xff", "abc\xc3", "\xed\xa0\x80surrogate", "\xc0\xafoverlong"}) {
    EXPECT_FALSE(yaml_scalar(text).ok()) << text;
    // encode_key_file must refuse as well, so no file is ever written with bytes that could not be
    // read back.
    EXPECT_FALSE(encode_key_file({text, "rirederud"}).ok()) << text;
  }
}

}  // namespace
}  // namespace rirederud::credentials
