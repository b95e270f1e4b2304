/*
 * Tests format_table, which turns headers and rows of text, integer or time cells into lines. The
 * header is coloured H and the rows alternate between A and B. Each cell is padded by one blank on
 * both sides and closed by R. Columns take their widest cell in terminal columns and headers are
 * upper-cased. An integer column is right-aligned unless it holds any text.
 */
#include "term/table.h"

#include <gtest/gtest.h>

namespace rirederud::term {
namespace {

const std::string H = "\x1b[93;100m";
const std::string A = "\x1b[97;40m";
const std::string B = "\x1b[37;40m";
const std::string R = "\x1b[0m";

TEST(Table, WorkedExampleRightAlignsNumericColumnAndAlternatesRowColours) {
  auto text = format_table({"Name", "Versions"},
                           {{std::string("alpha"), std::int64_t{3}}, {std::string("be"), std::int64_t{12}}});
  // NAME is 4 wide but alpha makes the column 5, so the header gets two trailing blanks; VERSIONS
  // makes its column 8, and 3 gets seven blanks before it.
  EXPECT_EQ(text, H + " NAME  " + R + H + " VERSIONS " + R + "\n" +      //
                      A + " alpha " + R + A + "        3 " + R + "\n" +  //
                      B + " be    " + R + B + "       12 " + R + "\n");
}

TEST(Table, EmptyTables) {
  EXPECT_EQ(format_table({}, {}), "");
  EXPECT_EQ(format_table({"Name", "Id"}, {}), H + " NAME " + R + H + " ID " + R + "\n");
}

TEST(Table, OneTextCellMakesAColumnLeftAligned) {
  auto text = format_table({"N"}, {{std::int64_t{7}}, {std::string("x")}, {std::int64_t{100}}});
  EXPECT_EQ(text, H + " N   " + R + "\n" + A + " 7   " + R + "\n" + B + " x   " + R + "\n" + A + " 100 " + R +
                      "\n");
}

TEST(Table, WidthCountsTerminalColumnsNotBytes) {
  // Each of these takes two columns; the combining accent takes none.
  auto text = format_table({"k"}, {{std::string("日本")}, {std::string("e\xcc\x81")}, {std::string("abcd")}});
  EXPECT_EQ(text, H + " K    " + R + "\n" + A + " 日本 " + R + "\n" + B + " e\xcc\x81    " + R + "\n" + A +
                      " abcd " + R + "\n");
}

TEST(Table, HeaderIsUpperCasedOutsideEscapes) {
  auto text = format_table({"café \x1b[1mé\x1b[0m"}, {});
  // The sequences in the header are kept and take no width, so the column is the six letters'
  // width. After the reset inside it, H follows so the header colour resumes.
  EXPECT_EQ(text, H + " CAFÉ \x1b[1mÉ" + R + H + " " + R + "\n");
}

TEST(Table, MultiLineCellsMakeTallRowsWithColouredBlanks) {
  auto text = format_table({"a", "b"}, {{std::string("x"), std::string("one\ntwo")}});
  EXPECT_EQ(text, H + " A " + R + H + " B   " + R + "\n" +      //
                      A + " x " + R + A + " one " + R + "\n" +  //
                      A + "   " + R + A + " two " + R + "\n");
}

TEST(Table, ControlCharactersInCells) {
  struct Case {
    std::string cell;
    std::string rendered;
  };
  // In the last-but-one case the escaped carriage return is four columns wide, so the empty second
  // line is six blanks with the padding.
  const Case cases[] = {
      {"a\tb", A + " a    b " + R + "\n"},
      {"ab\r\ncd", A + " ab " + R + "\n" + A + " cd " + R + "\n"},
      // a carriage return alone would hide the text before it
      {"hello\rJ", A + " hello\\x0dJ " + R + "\n"},
      {"abc\rxy\rz\r", A + " abc\\x0dxy\\x0dz\\x0d " + R + "\n"},
      {"\r\r\n", A + " \\x0d " + R + "\n" + A + "      " + R + "\n"},
      // The width counts the trailing blanks that trimming then removes.
      {"  padded  ", A + "   padded   " + R + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_table({}, {{c.cell}}), c.rendered) << c.cell;
}

TEST(Table, WithoutColourKeepsTheLayoutAndNoSequence) {
  auto text =
      format_table({"Name", "Versions"},
                   {{std::string("alpha"), std::int64_t{3}}, {std::string("be"), std::int64_t{12}}}, false);
  EXPECT_EQ(text,
            " NAME   VERSIONS \n"
            " alpha         3 \n"
            " be           12 \n");
}

TEST(Table, ColourResumesAfterAResetInsideACell) {
  auto text = format_table({}, {{std::string("a\x1b[0mb")}});
  // The reset inside the cell is followed by the row colour again; a lone non-reset sequence takes
  // no width, so its column is just the two padding blanks.
  EXPECT_EQ(text, A + " a" + R + A + "b " + R + "\n");
  auto leading = format_table({}, {{std::string("\x1b[1m")}});
  EXPECT_EQ(leading, A + " \x1b[1m " + R + "\n");
}

TEST(Table, TimesUseTheFullDateForm) {
  auto time = parse_rfc3339("2024-03-05T14:03:09.250Z");
  ASSERT_TRUE(time.ok());
  auto text = format_table({}, {{*time}});
  // The fraction's trailing zero is dropped.
  EXPECT_EQ(text, A + " 2024-03-05 14:03:09.25 +0000 UTC " + R + "\n");
}

TEST(Table, ShortRowsArePaddedWithEmptyCells) {
  auto text = format_table({"a", "b"}, {{std::string("x")}});
  EXPECT_EQ(text, H + " A " + R + H + " B " + R + "\n" + A + " x " + R + A + "   " + R + "\n");
}

}  // namespace
}  // namespace rirederud::term
