/*
 * Pins down Headers as an ordered list of name/value fields whose name lookups ignore letter case
 * but not length. It also covers two helpers built on it: Response::set_content swaps the body and
 * Content-Type together, and Request::query reads parameters from the raw target rather than from
 * the decoded path. Each test builds the object directly and inspects it, and iteration returns
 * fields in the order they were added.
 */
#include "devservice/http/message.h"

#include <gtest/gtest.h>

namespace rirederud::devservice {
namespace {

TEST(Headers, FindCountAndRemoveIgnoreTheCaseOfNames) {
  Headers headers;
  headers.add("Set-Cookie", "a=1");
  headers.add("Content-Type", "text/plain");
  headers.add("set-cookie", "b=2");

  // find returns the first matching field in insertion order, so the later set-cookie value b=2 is
  // not returned.
  EXPECT_EQ(headers.find("SET-COOKIE"), "a=1");
  // value returns the text directly, and an empty string when the name is absent, so it cannot
  // tell an empty field from a missing one.
  EXPECT_EQ(headers.value("content-type"), "text/plain");
  EXPECT_EQ(headers.count("Set-cookie"), 2u);
  // find is the lookup that separates an absent field (empty optional) from a present one.
  EXPECT_FALSE(headers.find("Content-Length").has_value());
  EXPECT_EQ(headers.value("Content-Length"), "");
  // Not a prefix match: a longer or shorter name is another field.
  EXPECT_FALSE(headers.contains("Content-Typ"));
  EXPECT_FALSE(headers.contains("Content-Types"));

  // remove drops every field of the name, both spellings here.
  headers.remove("SET-COOKIE");
  EXPECT_EQ(headers.count("set-cookie"), 0u);
  ASSERT_EQ(headers.size(), 1u);
  // The remaining field keeps the spelling it was added with.
  EXPECT_EQ(headers.begin()->name, "Content-Type");
}

TEST(Headers, SetReplacesEveryFieldOfTheNameAndKeepsTheOthersInOrder) {
  Headers headers;
  headers.add("X-One", "1");
  headers.add("Cache-Control", "no-cache");
  headers.add("X-Two", "2");
  headers.add("cache-control", "private");
  // set removes both cache-control fields from wherever they sat and appends one field at the end,
  // spelled as the set call spelled it.
  headers.set("CACHE-CONTROL", "no-store");

  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& field : headers) fields.emplace_back(field.name, field.value);
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                        {"X-One", "1"}, {"X-Two", "2"}, {"CACHE-CONTROL", "no-store"}}));
}

TEST(Response, SetContentReplacesTheBodyAndItsType) {
  Response response;
  response.headers.add("content-type", "text/html");
  // set_content replaces the existing lowercase content-type rather than adding a second field.
  response.set_content("{}", "application/json");
  EXPECT_EQ(response.body, "{}");
  EXPECT_EQ(response.headers.count("Content-Type"), 1u);
  EXPECT_EQ(response.headers.value("Content-Type"), "application/json");
}

TEST(Request, QueryReadsTheTargetNotTheDecodedPath) {
  Request request;
  // The target escapes a '?' inside the path, so only the first unescaped '?' in the raw target
  // starts the query; splitting the decoded path would cut at the wrong place.
  request.target = "/a%3Fb?name=x+y&name=second";
  request.path = "/a?b";
  // '+' decodes to a space, and the first of two values for the name wins.
  EXPECT_EQ(request.query("name"), "x y");
  // b appears only in the decoded path /a?b, so finding nothing shows that the decoded path is not
  // parsed for the query.
  EXPECT_FALSE(request.query("b").has_value());
}

}  // namespace
}  // namespace rirederud::devservice
