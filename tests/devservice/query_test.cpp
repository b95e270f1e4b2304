/*
 * Checks query_value, which looks up a parameter in a request target's query by decoded name and
 * returns its form-decoded value, or an empty optional when the target has no such parameter. The
 * cases cover '+' and %XX decoding, malformed escapes kept as written, the first of repeated names
 * winning, a key without '=' giving an empty value, and names matched whole.
 */
#include "devservice/http/query.h"

#include <gtest/gtest.h>

namespace rirederud::devservice {
namespace {

TEST(QueryValue, DecodesFormValuesAndFindsTheFirstMatch) {
  struct Case {
    const char* target;
    std::optional<std::string> id;
  };
  // "%2B%2b" decodes in either hex case to "++". "i%64" decodes to the key id, so keys are decoded
  // before comparison. "identity" does not match id, and a target with an empty query or none
  // yields no value.
  for (const auto& [target, id] : std::vector<Case>{{"/b?id=a+b%26c", "a b&c"},
                                                    {"/b?x=1&id=%2B%2b&id=second", "++"},
                                                    {"/b?id=", ""},
                                                    {"/b?id", ""},
                                                    {"/b?id=100%", "100%"},
                                                    {"/b?id=%zz", "%zz"},
                                                    {"/b?i%64=encoded-key", "encoded-key"},
                                                    {"/b?identity=1", std::nullopt},
                                                    {"/b", std::nullopt},
                                                    {"/b?", std::nullopt}}) {
    EXPECT_EQ(query_value(target, "id"), id) << target;
  }
}

}  // namespace
}  // namespace rirederud::devservice
