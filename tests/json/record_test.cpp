#include "json/record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace rirederud::json {
namespace {

struct Size {
  std::string size;
  std::string opid;

  static constexpr auto json_fields() {
    return std::tuple{field("Size", &Size::size), field("opid", &Size::opid)};
  }
};

struct Reply {
  std::string name;
  std::int64_t count = 0;
  std::optional<bool> active;
  std::vector<std::string> tags;
  DateTime created_at;
  Duration elapsed{};
  Bytes readme;
  std::vector<Size> sizes;
  RawValue schema;
  Number version;

  static constexpr auto json_fields() {
    return std::tuple{field("name", &Reply::name),
                      field("count", &Reply::count, Write::omit_empty),
                      field("active", &Reply::active, Write::omit_absent),
                      field("tags", &Reply::tags, Write::omit_empty),
                      field("createdAt", &Reply::created_at),
                      field("elapsed", &Reply::elapsed),
                      field("readme", &Reply::readme, Write::omit_empty),
                      field("sizes", &Reply::sizes, Write::omit_empty),
                      field("schema", &Reply::schema, Write::omit_empty),
                      field("version", &Reply::version, Write::omit_empty)};
  }
};

TEST(Record, DecodesEveryKindOfField) {
  auto reply = decode<Reply>(R"({"NAME":"fn","count":3,"active":false,"tags":["a","b"],
    "createdAt":"2024-03-05T14:03:09.123+01:00","elapsed":1500000,"readme":"aGVsbG8=",
    "sizes":[{"size":"S","opid":"1"}],"schema":{"b": [1, 2.50],"a":null},"version":1.50,"other":[{}]})");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->name, "fn");
  EXPECT_EQ(reply->count, 3);
  EXPECT_EQ(reply->active, std::optional<bool>(false));
  EXPECT_EQ(reply->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reply->created_at.text, "2024-03-05T14:03:09.123+01:00");
  EXPECT_EQ(reply->elapsed, std::chrono::microseconds(1500));
  EXPECT_EQ(reply->readme.data, "hello");
  ASSERT_EQ(reply->sizes.size(), 1u);
  EXPECT_EQ(reply->sizes[0].size, "S");
  EXPECT_EQ(reply->schema.text, R"({"b": [1, 2.50],"a":null})");
  EXPECT_EQ(reply->version.text, "1.50");
}

TEST(Record, EncodesInFieldOrderWithOmissionRules) {
  Reply reply;
  reply.name = "<a&b>";
  reply.created_at.text = "2024-03-05T14:03:09Z";
  reply.schema.text = R"({"b": [1, 2.50]})";
  EXPECT_EQ(
      encode(reply),
      R"({"name":"\u003ca\u0026b\u003e","createdAt":"2024-03-05T14:03:09Z","elapsed":0,"schema":{"b":[1,2.50]}})");
}

}  // namespace
}  // namespace rirederud::json
