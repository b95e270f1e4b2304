/*
 * Checks the UTF-8 helpers against each other. Single sequences go through decode_utf8 and
 * utf8_sequence_length, which must agree. Code points at each length boundary are encoded with
 * append_utf8 and decoded back. Whole strings go through is_valid_utf8 and replace_invalid_utf8.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace rirederud {
namespace {

// One input with its expected result; a length of 0 marks input that must be refused, and then
// code_point is not compared.
struct DecodeCase {
  const char* name;
  std::string text;
  char32_t code_point;
  std::size_t length;
};

// Each lead byte's range, the edges of the second byte's range that rule out
// overlong forms, surrogates and values above U+10FFFF, and cut sequences.
TEST(Utf8, DecodesWellFormedSequencesOnly) {
  // Each refused case sits beside an accepted neighbour at the same boundary, so an off-by-one in
  // a range check fails one of the pair.
  const DecodeCase cases[] = {
      {"ascii", "a", U'a', 1},
      {"nul", std::string(1, '\0'), 0, 1},
      {"two bytes", "\xC3\xA9x", 0xE9, 2},
      {"smallest two bytes", "\xC2\x80", 0x80, 2},
      {"overlong two bytes", "\xC1\xBF", 0, 0},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"overlong three bytes", "\xE0\x9F\xBF", 0, 0},
      {"last before surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"after surrogates", "\xEE\x80\x80", 0xE000, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
      {"largest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"above the largest", "\xF4\x90\x80\x80", 0, 0},
      {"lead byte F5", "\xF5\x80\x80\x80", 0, 0},
      {"lone continuation", "\x80", 0, 0},
      {"cut short", "\xE2\x82", 0, 0},
      {"broken continuation", "\xE2\x28\xA1", 0, 0},
      {"broken last continuation", "\xF0\x9F\x98\x28", 0, 0},
      {"empty", "", 0, 0},
  };
  for (const auto& [name, text, code_point, length] : cases) {
    const Utf8Sequence decoded = decode_utf8(text);
    EXPECT_EQ(decoded.length, length) << name;
    // A refused sequence's code point is left unchecked, so decode_utf8 may put anything there on
    // failure.
    if (length != 0) {
      EXPECT_EQ(decoded.code_point, code_point) << name;
    }
    // The length-only helper must accept and refuse exactly what the full decoder does, byte for
    // byte.
    EXPECT_EQ(utf8_sequence_length(text), length) << name;
  }
}

TEST(Utf8, EncodingRoundTripsAtEveryLengthBoundary) {
  // Each value is the first or last code point of an encoded length, or sits beside the surrogate
  // gap, so every branch of the encoder is hit at both ends.
  for (const char32_t code_point :
       {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string bytes;
    append_utf8(bytes, code_point);
    const Utf8Sequence decoded = decode_utf8(bytes);
    // The decoder must read exactly the bytes the encoder wrote, with none left over and none
    // missing.
    EXPECT_EQ(decoded.length, bytes.size()) << std::hex << static_cast<unsigned>(code_point);
    EXPECT_EQ(decoded.code_point, code_point) << std::hex << static_cast<unsigned>(code_point);
  }
}

// is_valid_utf8 accepts the empty string and refuses a cut sequence or a surrogate, even at the
// very end of the text.
TEST(Utf8, ValidityAndRepairWorkByteByByte) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("ends cut \xE2\x82"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));

  EXPECT_EQ(replace_invalid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  // Each byte that starts no sequence becomes one replacement character; the
  // bytes after it are read afresh.
  EXPECT_EQ(replace_invalid_utf8("a\xFF"
                                 "b"),
            "a\xEF\xBF\xBD"
            "b");
  // The cut sequence's two bytes each become a replacement character, because each byte is retried
  // on its own and neither starts a whole sequence.
  EXPECT_EQ(replace_invalid_utf8("\xE2\x82"
                                 "c"),
            "\xEF\xBF\xBD\xEF\xBF\xBD"
            "c");
  // The two bytes of a cut sequence become two replacement characters. The complete three-byte
  // sequence right after them is kept unchanged, because reading restarts at each refused byte.
  EXPECT_EQ(replace_invalid_utf8("\xE2\x82\xE2\x82\xAC"), "\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC");
}

}  // namespace
}  // namespace rirederud
