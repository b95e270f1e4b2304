/*
 * Tests BrowserAccess: reading the allowed browser origins from a function's spec, writing them
 * into a requirement, and answering pre-checks for them. Origins are checked while reading the
 * spec, and anything that is not a bare scheme-host-port origin is refused. The answer then
 * depends on both the listed origin and the function's own method.
 */
#include "devservice/platform/browser_access.h"

#include <gtest/gtest.h>

namespace rirederud::devservice {
namespace {

// Builds an OPTIONS request of the kind a browser sends before a cross-origin call. It always asks
// for the same two headers.
Request pre_check(const std::string& origin, const std::string& method) {
  Request request;
  request.method = "OPTIONS";
  request.headers.add("Origin", origin);
  request.headers.add("Access-Control-Request-Method", method);
  request.headers.add("Access-Control-Request-Headers", "content-type, x-trace");
  return request;
}

TEST(BrowserAccess, OriginsInASpecAreCheckedAndKeptWithTheRequirement) {
  auto listed = BrowserAccess::origins_in_spec(
      R"({"requirements": {"requestType": "POST", "browserOrigins": ["http://localhost:5173", "https://a.example:8443"]}})");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
  // Each is written as JSON string text: the last holds a CR LF once decoded.
  for (const char* bad : {"*", "localhost:5173", "http://a.example/path", "http://", "javascript:alert(1)",
                          "http://a.example\\r\\nX: y"}) {
    // Each bad value is wrapped as the only item of browserOrigins, so the refusal comes from that
    // value alone.
    auto refused = BrowserAccess::origins_in_spec(std::string(R"({"requirements": {"browserOrigins": [")") +
                                                  bad + "\"]}}");
    EXPECT_FALSE(refused) << bad;
  }
  // A single string where a list is expected is refused, not read as a one-item list.
  EXPECT_FALSE(BrowserAccess::origins_in_spec(R"({"requirements": {"browserOrigins": "http://a.example"}})"));
  // A spec without browserOrigins gives an empty list, not a failure.
  auto none = BrowserAccess::origins_in_spec(R"({"requirements": {"requestType": "GET"}})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // The origins are appended as the object's last key. An empty list leaves the requirement text
  // exactly as it was.
  EXPECT_EQ(BrowserAccess::with_origins(R"({"requestType":"POST"})", *listed),
            R"({"requestType":"POST","browserOrigins":["http://localhost:5173","https://a.example:8443"]})");
  EXPECT_EQ(BrowserAccess::with_origins("{}", {"http://x"}), R"({"browserOrigins":["http://x"]})");
  EXPECT_EQ(BrowserAccess::with_origins(R"({"requestType":"POST"})", {}), R"({"requestType":"POST"})");
}

TEST(BrowserAccess, PreChecksAreAnsweredOnlyForAListedOriginAndTheFunctionsMethod) {
  auto access =
      BrowserAccess::of_requirement(R"({"requestType":"POST","browserOrigins":["http://localhost:5173"]})");
  auto answer = access.answer_pre_check(pre_check("http://localhost:5173", "POST"), "POST");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 204);
  EXPECT_EQ(answer->headers.value("Access-Control-Allow-Origin"), "http://localhost:5173");
  EXPECT_EQ(answer->headers.value("Access-Control-Allow-Methods"), "POST");
  // The allowed headers repeat what the pre-check asked for, and Vary: Origin keeps caches from
  // sharing the answer across origins.
  EXPECT_EQ(answer->headers.value("Access-Control-Allow-Headers"), "content-type, x-trace");
  EXPECT_EQ(answer->headers.value("Vary"), "Origin");

  EXPECT_FALSE(access.answer_pre_check(pre_check("http://localhost:5174", "POST"), "POST"));
  EXPECT_FALSE(access.answer_pre_check(pre_check("http://localhost:5173", "PUT"), "POST"));
  // The listed origin with a different method, or a requirement with no origins at all, gets no
  // answer.
  EXPECT_FALSE(BrowserAccess::of_requirement(R"({"requestType":"POST"})")
                   .answer_pre_check(pre_check("http://localhost:5173", "POST"), "POST"));

  // For the actual call after a pre-check, the allow-origin header is added to headers the caller
  // supplies.
  Headers headers;
  Request call = pre_check("http://localhost:5173", "POST");
  call.method = "POST";
  access.add_answer_headers(call, headers);
  EXPECT_EQ(headers.value("Access-Control-Allow-Origin"), "http://localhost:5173");
}

}  // namespace
}  // namespace rirederud::devservice
