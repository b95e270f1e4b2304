/*
 * Checks the text helpers behind the parser's messages and values: edit_distance between words,
 * closest_word and worth_suggesting for the "did you mean" choice, and unquote for quoted option
 * values.
 */
#include <gtest/gtest.h>

#include "cli/quoted_value.h"
#include "cli/suggestion.h"

namespace rirederud::cli {
namespace {

// Insertions, deletions and substitutions each count one: kitten to sitting is 3 (two
// substitutions and an insertion), each letter that differs only in case counts as an edit, and a
// two-byte character against one byte is a single edit.
TEST(EditDistance, CountsCharacterEdits) {
  struct Case {
    std::string from, to;
    std::size_t distance;
  };
  for (const auto& [from, to, distance] : std::vector<Case>{{"", "", 0},
                                                            {"", "zip", 3},
                                                            {"zip", "", 3},
                                                            {"tokn", "token", 1},
                                                            {"kitten", "sitting", 3},
                                                            {"USER", "user", 4},
                                                            {"\xc3\xa9", "e", 1},
                                                            {"flaw", "lawn", 2}}) {
    EXPECT_EQ(edit_distance(from, to), distance) << from << " -> " << to;
  }
}

// list and lisy are both one edit from lisx, and the earlier candidate wins the tie.
TEST(ClosestWord, PrefersTheFirstOfEquallyNearWords) {
  auto nearest = closest_word("lisx", {"list", "lisy"});
  EXPECT_EQ(nearest.word, "list");
  EXPECT_EQ(nearest.distance, 1u);
}

// A suggestion needs a distance below half the candidate's length: token (5) allows 2 since 2 <
// 2.5, list (4) allows only 1, and zip (3) allows only 1.
TEST(ClosestWord, SuggestsOnlyBelowHalfTheCandidateLength) {
  EXPECT_TRUE(worth_suggesting({"token", 2}));
  EXPECT_FALSE(worth_suggesting({"list", 2}));
  EXPECT_TRUE(worth_suggesting({"list", 1}));
  EXPECT_FALSE(worth_suggesting({"zip", 2}));
}

TEST(Unquote, ResolvesEscapes) {
  struct Case {
    std::string quoted;
    std::string content;
  };
  for (const auto& [quoted, content] : std::vector<Case>{
           {R"("")", ""},
           {R"("plain")", "plain"},
           {R"("a\tb")", "a\tb"},
           {R"("\a\b\f\n\r\v\\\"")", "\a\b\f\n\r\v\\\""},
           {R"("\x41\102\u00e9\U0001F600")", "AB\xc3\xa9\xf0\x9f\x98\x80"},
           {R"("\xff")", "\xff"},
           {"\"\xc3\xa9\"", "\xc3\xa9"},
           {"\"\xff\"", "\xef\xbf\xbd"},
       }) {
    auto unquoted = unquote(quoted);
    ASSERT_TRUE(unquoted.has_value()) << quoted;
    EXPECT_EQ(*unquoted, content) << quoted;
  }
}

// Refused: unterminated text or text after the closing quote, unknown escapes (\q, \'), short hex,
// octal above one byte (\400), surrogates, code points past the Unicode range, a raw newline
// inside the quotes, and unquoted text.
TEST(Unquote, RefusesWhatIsNotOneQuotedString) {
  for (std::string quoted :
       {R"(")", R"("abc)", R"("a"b")", R"("a" )", R"("\q")", R"("\')", R"("\x4")", R"("\400")", R"("\uD800")",
        R"("\U00110000")", R"("\")", "\"a\nb\"", R"(plain)"}) {
    EXPECT_FALSE(unquote(quoted).has_value()) << quoted;
  }
}

}  // namespace
}  // namespace rirederud::cli
