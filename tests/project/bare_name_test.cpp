/*
 * Tests check_bare_name, which accepts a name only if it is nonempty, holds no "/" or NUL, and is
 * neither "." nor "..". Each refusal starts with the label passed in, here "short name".
 */
#include "project/bare_name.h"

#include <gtest/gtest.h>

namespace rirederud::project {
namespace {

// Names like "...", ".hidden" and "a..b" pass, as does a backslash, since only "/" counts. A
// trailing slash fails. The NUL case builds its strings with the s suffix so the NUL is not cut
// off.
TEST(BareName, OnlyOneEntryInsideTheFolderPasses) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string refusal;  // empty when the name passes
  };
  const Case cases[] = {
      {"myfunction", ""},
      {"My Function", ""},
      {"...", ""},
      {".hidden", ""},
      {"a..b", ""},
      {"back\\slash", ""},
      {"", "short name is empty"},
      {".", "short name \".\" is not a bare name (one without \"/\", other than \".\" and \"..\")"},
      {"..", "short name \"..\" is not a bare name (one without \"/\", other than \".\" and \"..\")"},
      {"../escape-up",
       "short name \"../escape-up\" is not a bare name (one without \"/\", other than \".\" and \"..\")"},
      {"/absolute/x",
       "short name \"/absolute/x\" is not a bare name (one without \"/\", other than \".\" and \"..\")"},
      {"a/../../x",
       "short name \"a/../../x\" is not a bare name (one without \"/\", other than \".\" and \"..\")"},
      {"a/", "short name \"a/\" is not a bare name (one without \"/\", other than \".\" and \"..\")"},
      {"a\0b"s, "short name \"a\0b\" may not contain a NUL character"s},
  };
  for (const auto& c : cases) {
    Status checked = check_bare_name(c.name, "short name");
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked.ok()) << c.name;
      EXPECT_EQ(checked.error().message, c.refusal);
    }
  }
}

}  // namespace
}  // namespace rirederud::project
