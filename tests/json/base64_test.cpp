/*
 * Tests the base64 codec both ways. Encoding pads the output to whole groups of four characters,
 * and decoding skips CR and LF. Bad input fails with the byte offset of the fault, and the partial
 * decoder reports that offset alongside the bytes it decoded before stopping.
 */
#include "json/base64.h"

#include <gtest/gtest.h>

namespace rirederud::json {
namespace {

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},      {"h", "aA=="}, {"he", "aGU="}, {"hello", "aGVsbG8="}, {"\xFF\xFE\xFD", "//79"},
      {"?>", "Pz4="}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base64, SkipsLineBreaks) {
  auto decoded = base64_decode("aGVs\r\nbG8=\n");
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, "hello");
}

// A short final group is reported at its start, as "aGVsbG8" at offset 4. A stray character after
// padding is reported at its own place, as "x" at offset 8.
TEST(Base64, ReportsTheOffsetOfTheFault) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"a!bc", 1}, {"aGVsbG8", 4}, {"aGVsbG", 4},    {"a", 0},   {"aGVsbG8=x", 8}, {"aG==aGVs", 4},
      {"=aaa", 0}, {"a===", 1},    {"aGU=\n\nx", 6}, {"aG=", 3}, {"aG=x", 2},      {"aGVsbG8-", 7},
  };
  for (const auto& [text, offset] : cases) {
    auto decoded = base64_decode_partial(text);
    ASSERT_TRUE(decoded.fault_offset) << text;
    EXPECT_EQ(*decoded.fault_offset, offset) << text;
    EXPECT_EQ(base64_decode(text).error().message,
              "illegal base64 data at input byte " + std::to_string(offset));
  }
}

TEST(Base64, KeepsWhatDecodedBeforeAFault) {
  EXPECT_EQ(base64_decode_partial("aGVsbG8gd29y!bGQ=").bytes, "hello wor");
}

}  // namespace
}  // namespace rirederud::json
