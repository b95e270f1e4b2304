#include "term/escaped_text.h"

#include <gtest/gtest.h>

namespace rirederud::term {
namespace {

struct EscapeCase {
  std::string text;
  std::string kept;
  std::string shown;
};

TEST(EscapedText, EveryControlShowsAsAVisibleHexEscape) {
  const EscapeCase cases[] = {
      {"plain text, ünïcödé and 漢字", "", "plain text, ünïcödé and 漢字"},
      {"", "", ""},
      // OSC window title, screen clear, hyperlink, status query
      {"\x1b]0;owned\a", "", "\\x1b]0;owned\\x07"},
      {"\x1b[2J\x1b[H", "", "\\x1b[2J\\x1b[H"},
      {"\x1b]8;;http://evil\x1b\\x\x1b]8;;\x1b\\", "", "\\x1b]8;;http://evil\\x1b\\x\\x1b]8;;\\x1b\\"},
      {"\x1b[6n", "", "\\x1b[6n"},
      {std::string("a\0b", 3), "", "a\\x00b"},
      {"\x7f", "", "\\x7f"},
      // C1 controls as UTF-8 (CSI is U+009B) and as bare bytes
      {"\xc2\x9b"
       "31m",
       "", "\\x9b31m"},
      {"\xc2\x85", "", "\\x85"},
      {"\x9b"
       "2J",
       "", "\\x9b2J"},
      {"\xff\xfe", "", "\\xff\\xfe"},
      {"cut \xe6\xbc", "", "cut \\xe6\\xbc"},
      // U+00A0 and above are printable
      {"\xc2\xa0", "", "\xc2\xa0"},
      {"tab\there\r\nline", "", "tab\\x09here\\x0d\\x0aline"},
      {"tab\there\r\nline", "\t\n", "tab\there\\x0d\nline"},
      {"tab\there\r\nline\x1b", "\t\r\n", "tab\there\r\nline\\x1b"},
      // a kept list never lets an escape or a C1 control through
      {"\x1b\xc2\x9b", "\t", "\\x1b\\x9b"},
      {"back\\slash", "", "back\\slash"},
      // bidirectional overrides, embeddings and isolates, and the line and
      // paragraph separators, which reorder or break the text around them
      {"evil\u202egnp.exe", "", "evil\\u202egnp.exe"},
      {"\u202a\u202b\u202c\u202d", "\t\n", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066a\u2067b\u2068c\u2069", "", "\\u2066a\\u2067b\\u2068c\\u2069"},
      {"one\u2028two\u2029three", "\n", "one\\u2028two\\u2029three"},
      // their neighbours stay printable
      {"\u2027\u202f\u2065\u206a\u200f", "", "\u2027\u202f\u2065\u206a\u200f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.text, c.kept), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace rirederud::term
