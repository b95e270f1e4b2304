/*
 * Checks lexical path handling: clean_path folds repeated separators, "." and ".." without
 * touching the disk, join_paths cleans the joined result, and resolve_against joins only relative
 * paths onto a base.
 */
#include "core/path_text.h"

#include <gtest/gtest.h>

namespace rirederud {
namespace {

TEST(PathText, CleansLexically) {
  // An empty path cleans to ".". ".." above the root is dropped for absolute paths but kept for
  // relative ones, as "a/b/../../../c" becoming "../c" shows.
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"a//b/./c/", "a/b/c"},
      {"/", "/"},
      {"//a", "/a"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"a/b/../../../c", "../c"},
      {"/..", "/"},
      {"/a/../../b", "/b"},
      {"a/./../b/..", "."},
      {"a b/ c", "a b/ c"},
  };
  for (const auto& [path, cleaned] : cases) EXPECT_EQ(clean_path(path), cleaned) << '"' << path << '"';
}

TEST(PathText, JoinsWithOneSeparatorAndLeavesOutEmptyParts) {
  EXPECT_EQ(join_paths("a/", "/b"), "a/b");
  // The joined "/root/../x" is cleaned to "/x". Two empty parts give "", not ".".
  EXPECT_EQ(join_paths("/root", "../x"), "/x");
  EXPECT_EQ(join_paths("", "b/./"), "b");
  EXPECT_EQ(join_paths("a//", ""), "a");
  EXPECT_EQ(join_paths("", ""), "");
}

TEST(PathText, ResolvesOnlyRelativePaths) {
  EXPECT_EQ(resolve_against("/base", "spec.json"), "/base/spec.json");
  // Joins without cleaning, so the ".." stays in the result.
  EXPECT_EQ(resolve_against("/base", "../up"), "/base/../up") << "resolved, not cleaned";
  EXPECT_EQ(resolve_against("/base", "/abs/file"), "/abs/file");
}

}  // namespace
}  // namespace rirederud
