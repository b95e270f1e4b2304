/*
 * Checks the HTTP helpers the development service relies on before routing and logging.
 * framing_problem flags header sets whose framing is ambiguous. percent_decoded and path_of_target
 * turn a request target into the path that routes are matched on. Router picks an ordinary route
 * by method and decoded path, or a stream route by the raw path. escape_for_log turns text into
 * something that fits on one log line. Each helper gets literal inputs and is compared against
 * literal outputs, so no server is started.
 */
#include <gtest/gtest.h>

#include "devservice/http/header_rules.h"
#include "devservice/http/router.h"
#include "devservice/log/log_text.h"

namespace rirederud::devservice {
namespace {

// Builds Headers through add so that repeated names stay separate fields, which the duplicate
// Content-Length cases need; the names and values are moved out, so the vector is taken by value.
Headers headers_of(std::vector<HeaderField> fields) {
  Headers headers;
  for (auto& field : fields) headers.add(std::move(field.name), std::move(field.value));
  return headers;
}

TEST(FramingProblem, RefusesWhatTwoParsersCouldReadDifferently) {
  struct Case {
    std::vector<HeaderField> fields;
    bool sound;
  };
  // The sound cases are a lone Content-Length with a tab inside another value, and a lone
  // Transfer-Encoding. Each refused case has CR, LF or NUL in a value, repeats Content-Length
  // (even with the same value or in another letter case), or mixes Content-Length with
  // Transfer-Encoding.
  for (const auto& [fields, sound] : std::vector<Case>{
           {{{"Content-Length", "3"}, {"X-Note", "a b\tc"}}, true},
           {{{"Transfer-Encoding", "chunked"}}, true},
           {{{"X-Note", "a\rb"}}, false},
           {{{"X-Note", "a\nb"}}, false},
           {{{"X-Note", std::string("a\0b", 3)}}, false},
           {{{"Content-Length", "3"}, {"content-length", "3"}}, false},
           {{{"Content-Length", "3"}, {"Content-Length", "4"}}, false},
           {{{"Content-Length", "3"}, {"transfer-encoding", "chunked"}}, false},
       }) {
    // framing_problem returns an empty optional for sound headers, so a value present means
    // refusal.
    auto problem = framing_problem(headers_of(fields));
    // The failure message shows only the first field, which is enough to tell these cases apart.
    EXPECT_EQ(!problem.has_value(), sound) << fields.front().name << ": " << fields.front().value;
  }
}

TEST(PercentDecoded, DecodesEscapesAndKeepsMalformedOnes) {
  // Both %2F and %2f decode to a slash, so a decoded path can gain segments that the target did
  // not show.
  EXPECT_EQ(percent_decoded("/a%20b/%2F%2f"), "/a b///");
  // An escape cut short by the end of the text, or made of non-hex digits, is copied as written
  // rather than refused.
  EXPECT_EQ(percent_decoded("/100%"), "/100%");
  EXPECT_EQ(percent_decoded("/%zz%4"), "/%zz%4");
  // A plus stays a plus in a path, unlike in the query values decoded elsewhere.
  EXPECT_EQ(percent_decoded("/a+b"), "/a+b");
  // path_of_target cuts the target at '?' and keeps only what comes before it.
  EXPECT_EQ(path_of_target("/p/q?x=%20"), "/p/q");
}

TEST(Router, StreamRoutesMatchTheRawPathAndHeadFindsGet) {
  // One GET route whose pattern captures everything after /items/ as group 1.
  std::vector<Route> routes{{"GET", "/items/(.+)", nullptr, 1024, nullptr}};
  // Group 1 is the function segment and group 2 is the optional rest of the path.
  std::vector<StreamRoute> streams{{"/(fn-[0-9a-f]+)(/.*)?", nullptr}};
  Router router(std::move(routes), std::move(streams));

  // find takes the method, the raw path and the decoded path. HEAD is answered by the GET route,
  // and ordinary routes match the decoded path, so the escaped slash arrives as a real one in
  // group 1.
  auto item = router.find("HEAD", "/items/a%2Fb", "/items/a/b");
  ASSERT_NE(item.route, nullptr);
  EXPECT_EQ(item.matches.at(1), "a/b");
  // POST has no route of its own and no fallback, so nothing is found.
  EXPECT_EQ(router.find("POST", "/items/x", "/items/x").route, nullptr);

  // A function's path goes on as the caller wrote it, escapes and all.
  auto call = router.find("DELETE", "/fn-1a/x%0d%0ay", "/fn-1a/x\r\ny");
  ASSERT_NE(call.stream, nullptr);
  // Group 2 keeps %0d%0a as escapes, so the CR LF in the decoded third argument is not what the
  // stream route matched.
  EXPECT_EQ(call.matches.at(2), "/x%0d%0ay");
  // A path that fits neither table yields no stream route.
  EXPECT_EQ(router.find("GET", "/nothing", "/nothing").stream, nullptr);
}

TEST(EscapeForLog, WritesEveryControlAsAnEscape) {
  struct Case {
    std::string text;
    std::string logged;
  };
  for (const auto& [text, logged] : std::vector<Case>{
           {"GET /a\tb 200", "GET /a\tb 200"},
           {"\x1b]0;TITLE\x07\x1b[2J", "\\x1b]0;TITLE\\x07\\x1b[2J"},
           {std::string("a\0b\r\n\x7f", 6), "a\\x00b\\x0d\\x0a\\x7f"},
           {"\xc2\x9b"
            "31m \xc2\xa0 caf\xc3\xa9",
            "\\u009b31m \xc2\xa0 caf\xc3\xa9"},
           {"\xc2", "\xc2"},
       }) {
    // The std::string built from a length keeps the embedded NUL so that it reaches
    // escape_for_log.
    EXPECT_EQ(escape_for_log(text), logged);
  }
}

}  // namespace
}  // namespace rirederud::devservice
