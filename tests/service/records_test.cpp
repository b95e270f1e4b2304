/*
 * Checks how the service records are decoded from JSON by json::decode and encoded by
 * json::encode. Keys match exactly first and otherwise fall back to a case-blind match, and
 * durations and date-times are decoded strictly. Optional fields and encoded fields stay distinct.
 * The top level must be one object or null, and the encoded user request is compact, with
 * HTML-sensitive characters escaped.
 */
#include <gtest/gtest.h>

#include "service/records/builds.h"
#include "service/records/deploy.h"
#include "service/records/library.h"
#include "service/records/users.h"

namespace rirederud::service {
namespace {

using json::decode;

// Any spelling of Size fills size. When both functionId and function_id appear, the exact key
// wins, and functionId alone is no case-blind match for function_id, so function_id stays empty.
// For a build item, errorDetails fills error_message, and errorMessage is ignored.
TEST(Records, MatchKeysExactlyFirstThenIgnoringCase) {
  for (const char* body : {R"({"Size":"S"})", R"({"size":"S"})", R"({"SIZE":"S"})"}) {
    auto details = decode<DeployedDetails>(body);
    ASSERT_TRUE(details.ok()) << body;
    EXPECT_EQ(details->size, "S") << body;
  }
  auto deployed =
      decode<DeployedFunctionResponse>(R"({"functionId":"wrong","function_id":"right","new":true})");
  ASSERT_TRUE(deployed.ok());
  EXPECT_EQ(deployed->function_id, "right");
  EXPECT_TRUE(deployed->is_new);
  auto only_camel = decode<DeployedFunctionResponse>(R"({"functionId":"wrong"})");
  ASSERT_TRUE(only_camel.ok());
  EXPECT_EQ(only_camel->function_id, "");

  auto build = decode<BadBuildsItemResponse>(R"({"errorMessage":"ignored","errorDetails":"kept"})");
  ASSERT_TRUE(build.ok());
  EXPECT_EQ(build->error_message, "kept");
}

// avgResponseTime counts whole nanoseconds: 1500000 becomes 1500 microseconds, and a fraction is
// refused. createdAt keeps its text verbatim and must carry a time and an offset; a date alone is
// refused.
TEST(Records, DecodeDurationsAndDateTimesStrictly) {
  auto stats = decode<VersionDetailsResponseSizeStats>(R"({"avgResponseTime":1500000})");
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->avg_response_time, std::chrono::microseconds(1500));
  EXPECT_FALSE(decode<VersionDetailsResponseSizeStats>(R"({"avgResponseTime":1.5})").ok());

  auto user = decode<UserDetails>(R"({"createdAt":"2024-03-05T14:03:09.123+01:00"})");
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user->created_at.text, "2024-03-05T14:03:09.123+01:00");
  EXPECT_FALSE(decode<UserDetails>(R"({"createdAt":"2024-03-05"})").ok());
}

// readmeFile is decoded into data for a library row but kept as the encoded text for version
// details. An absent active stays empty rather than false, and an absent unique_tags becomes an
// empty list.
TEST(Records, KeepOptionalAndEncodedFieldsApart) {
  auto row = decode<LibraryItemResponse>(R"({"readmeFile":"aGk=","published":false})");
  ASSERT_TRUE(row.ok());
  ASSERT_TRUE(row->readme_file.has_value());
  EXPECT_EQ(row->readme_file->data, "hi");
  EXPECT_FALSE(row->active.has_value());
  EXPECT_EQ(row->published, false);

  auto version = decode<VersionDetailsResponse>(R"({"readmeFile":"aGk="})");
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version->readme_file_encoded, "aGk=");

  auto listing = decode<LibraryResponse>(R"({"count":1})");
  ASSERT_TRUE(listing.ok());
  EXPECT_TRUE(listing->unique_tags.empty());
}

// Surrounding blanks are accepted. An array, two objects, an empty body, a bare string and the
// entities object shown are all refused.
TEST(Records, AcceptOneObjectOrNullOnly) {
  EXPECT_TRUE(decode<Entity>("null").ok());
  EXPECT_TRUE(decode<Entity>(" {} \n").ok());
  for (const char* body : {"[]", "{} {}", "", "\"text\"", "{\"entities\":{}}"}) {
    EXPECT_FALSE(decode<Entity>(body).ok()) << body;
  }
}

TEST(Records, EncodeTheUserRequestCompactlyWithHtmlEscapes) {
  EXPECT_EQ(json::encode(UserRequest{"user", "<a> & b", "x\u2028y"}),
            R"({"type":"user","name":"\u003ca\u003e \u0026 b","email":"x\u2028y"})");
}

}  // namespace
}  // namespace rirederud::service
