/*
 * Checks reply_description, which summarizes a Response as its status, content type and the start
 * of its body, and decode_reply, which attaches that summary as the detail of a decoding error.
 * The body is trimmed, runs of blanks fold into one space, and text past 100 bytes is cut and
 * marked with an ellipsis. An error record's message can stand in for the body, and with_context
 * keeps the detail when it wraps an error.
 */
#include <gtest/gtest.h>

#include "service/records/builds.h"
#include "service/service_call.h"

namespace rirederud::service {
namespace {

// Fills only the three fields the description reads.
Response reply(long status, std::string content_type, std::string body) {
  Response response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

// Cuts: 99 x's plus the two-byte é make 101 bytes, so the cut falls back to 99 bytes rather than
// split é. Exactly 100 bytes left after trimming get no ellipsis. A body of blanks only counts as
// empty, and an empty content type reads as no content type.
TEST(ReplyDescription, NamesStatusContentTypeAndTheStartOfTheBody) {
  struct Case {
    const char* name;
    Response response;
    std::string detail;
  };
  const std::string hundred(100, 'x');
  const Case cases[] = {
      {"a front server's page, blanks folded",
       reply(413, "text/html", "<html>\r\n  <head>\t<title>413 Too Large</title>\n</head>\n</html>\n"),
       "the service answered 413 (text/html): \"<html> <head> <title>413 Too Large</title> </head> "
       "</html>\""},
      {"a long page is cut after 100 bytes", reply(200, "text/html", hundred + "tail"),
       "the service answered 200 (text/html): \"" + hundred + "...\""},
      {"exactly 100 bytes, blanks after them", reply(200, "text/plain", "  " + hundred + " \n"),
       "the service answered 200 (text/plain): \"" + hundred + "\""},
      {"a cut never splits a character", reply(200, "text/plain", std::string(99, 'x') + "\xc3\xa9z"),
       "the service answered 200 (text/plain): \"" + std::string(99, 'x') + "...\""},
      {"an empty body", reply(200, "application/json", ""),
       "the service answered 200 (application/json) with an empty body"},
      {"only blanks", reply(502, "text/html", " \r\n\t"),
       "the service answered 502 (text/html) with an empty body"},
      {"no content type", reply(200, "", "oops"), "the service answered 200 (no content type): \"oops\""},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_description(c.response), c.detail) << c.name;
}

// The second argument, here the errorMessage text, replaces the quoted body and is not quoted
// itself.
TEST(ReplyDescription, WhatAnErrorRecordSaidStandsInForTheBody) {
  EXPECT_EQ(reply_description(reply(422, "application/json", R"({"errorMessage":"bad build"})"), "bad build"),
            "the service answered 422 (application/json): bad build");
}

// HTML under a text/html type is parsed as JSON and fails on syntax, while an XML content type is
// refused by its type. Both errors carry the reply description as their detail, and with_context
// passes that detail on unchanged.
TEST(ReplyDescription, TravelsWithTheDecoderMessageOfAnUndecodableReply) {
  auto html = decode_reply<BadBuildResponse>(reply(200, "text/html", "<html>oops</html>"));
  ASSERT_FALSE(html.ok());
  EXPECT_EQ(html.error().message, "invalid json syntax");
  EXPECT_EQ(html.error().detail, "the service answered 200 (text/html): \"<html>oops</html>\"");

  auto xml = decode_reply<BadBuildResponse>(reply(200, "application/xml", "<a/>"));
  ASSERT_FALSE(xml.ok());
  EXPECT_EQ(xml.error().message, "cannot decode a reply of type application/xml");
  EXPECT_EQ(xml.error().detail, "the service answered 200 (application/xml): \"<a/>\"");

  auto wrapped = with_context("listing", html.error());
  EXPECT_EQ(wrapped.detail, html.error().detail);

  auto decoded = decode_reply<BadBuildResponse>(reply(200, "application/json", R"({"count":0})"));
  ASSERT_TRUE(decoded.ok());
}

}  // namespace
}  // namespace rirederud::service
