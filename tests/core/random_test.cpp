/*
 * Draws 50 values of 16 random bytes from random_hex; each must be 32 lowercase hex characters and
 * none may repeat. Zero bytes give empty text.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <set>

namespace rirederud {
namespace {

TEST(Random, HexTextHasTwoLowerCaseDigitsPerByteAndDoesNotRepeat) {
  std::set<std::string> seen;
  for (int draw = 0; draw < 50; ++draw) {
    auto text = random_hex(16);
    ASSERT_TRUE(text) << text.error().message;
    ASSERT_EQ(text->size(), 32u);
    EXPECT_EQ(text->find_first_not_of("0123456789abcdef"), std::string::npos) << *text;
    EXPECT_TRUE(seen.insert(*text).second) << "repeated " << *text;
  }
  EXPECT_EQ(*random_hex(0), "");
}

}  // namespace
}  // namespace rirederud
