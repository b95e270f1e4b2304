#include "core/system_error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>

namespace rirederud {
namespace {

TEST(SystemError, DescriptionsStartLowerCaseAfterWhatFailed) {
  EXPECT_EQ(system_error_text(ENOENT), "no such file or directory");
  EXPECT_EQ(system_error_text(EACCES), "permission denied");
  EXPECT_EQ(system_error("open spec.json", EISDIR).message, "open spec.json: is a directory");
  EXPECT_TRUE(system_error("x", ENOENT).detail.empty());
  // Whatever the system says of a number it does not know, it starts lower case.
  const std::string unknown = system_error_text(123456);
  ASSERT_FALSE(unknown.empty());
  EXPECT_FALSE(std::isupper(static_cast<unsigned char>(unknown[0]))) << unknown;
}

}  // namespace
}  // namespace rirederud
