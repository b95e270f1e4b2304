/*
 * Checks form_value against a table of form bodies, where each case gives a body, a field name and
 * the expected decoded value, or nullopt when no field has that exact name. The cases cover plus
 * as space, percent escapes in both names and values, escapes too short to decode kept as written,
 * the first of repeated fields winning, a name with no "=", and an escaped NUL byte.
 */
#include "devservice/http/form.h"

#include <gtest/gtest.h>

namespace rirederud::devservice {
namespace {

TEST(FormValue, DecodesFieldsOfAFormBody) {
  struct Case {
    const char* body;
    const char* name;
    std::optional<std::string> value;
  };
  for (const auto& [body, name, value] : std::vector<Case>{
           {"csrf=abc&apikey=k%2By+z", "apikey", "k+y z"},
           {"apikey=first&apikey=second", "apikey", "first"},
           {"headers=A%3A+1%0D%0AB%3A+2", "headers", "A: 1\r\nB: 2"},
           // A form body has no fragment: "#" is an ordinary byte there.
           {"path=/a#b&x=1", "path", "/a#b"},
           {"x=1&&body=", "body", ""},
           {"body", "body", ""},
           {"na%6De=encoded", "name", "encoded"},
           {"value=%", "value", "%"},
           {"value=%4", "value", "%4"},
           {"value=%41", "value", "A"},
           {"value=%00", "value", std::string(1, '\0')},
           {"apikeys=1", "apikey", std::nullopt},
           {"", "apikey", std::nullopt},
       }) {
    // Streaming the body into the failure message shows which table row went wrong.
    EXPECT_EQ(form_value(body, name), value) << body;
  }
}

}  // namespace
}  // namespace rirederud::devservice
