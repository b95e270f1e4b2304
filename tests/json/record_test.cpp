/*
 * Tests decoding and encoding of records that describe themselves with a static json_fields()
 * tuple, which maps JSON keys to members and can give each member a rule for writing. decode reads
 * a whole body into a new record, decode_into fills one it is given and can hand each element of a
 * Streamed list to a callback, and decode_in_place reads from a string it is given. encode writes
 * members in tuple order, compact or indented. Failures come back as messages that name the path
 * of the member at fault, such as sizes[1].opid.
 */
#include "json/record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace rirederud::json {
namespace {

// A nested record whose first key is written "Size" with a capital letter, so lowercase input
// exercises the letter-case fallback.
struct Size {
  std::string size;
  std::string opid;

  static constexpr auto json_fields() {
    return std::tuple{field("Size", &Size::size), field("opid", &Size::opid)};
  }
};

// Holds one member of each kind the codec handles: text, integer, optional boolean, list,
// date-time, duration, base64 bytes, nested records, raw JSON, number text and double.
struct Reply {
  std::string name;
  std::string function_id;
  std::int64_t count = 0;
  std::optional<bool> active;
  std::vector<std::string> tags;
  DateTime created_at;
  Duration elapsed{};
  Bytes readme;
  std::vector<Size> sizes;
  std::optional<RawValue> schema;
  Number version;
  double rating = 0;

  // Members without a Write rule are always written. omit_empty drops a member holding its
  // default, as below for count 0, empty tags and an unset version. omit_absent drops only an
  // unset optional, so active=false is still written.
  static constexpr auto json_fields() {
    return std::tuple{field("name", &Reply::name),
                      field("function_id", &Reply::function_id),
                      field("count", &Reply::count, Write::omit_empty),
                      field("active", &Reply::active, Write::omit_absent),
                      field("tags", &Reply::tags, Write::omit_empty),
                      field("createdAt", &Reply::created_at),
                      field("elapsed", &Reply::elapsed),
                      field("readme", &Reply::readme, Write::omit_empty),
                      field("sizes", &Reply::sizes, Write::omit_empty),
                      field("schema", &Reply::schema, Write::omit_absent),
                      field("version", &Reply::version, Write::omit_empty),
                      field("rating", &Reply::rating, Write::omit_empty)};
  }
};

// Every member is filled from one body, and the unknown "other" member, nested and holding an
// escape, is skipped without error.
TEST(RecordDecode, FillsEveryKindOfField) {
  auto reply = decode<Reply>(R"({"name":"fn","count":3,"active":false,"tags":["a","b"],
    "createdAt":"2024-03-05T14:03:09.123+01:00","elapsed":1500000,"readme":"aGVsbG8=",
    "sizes":[{"size":"S","opid":"1"}],"schema":{"b": [1, 2.50],"a":null},"version":1.50,
    "rating":2.5,"other":[{"x":[true,null,"\u00e9"]}]})");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->name, "fn");
  EXPECT_EQ(reply->count, 3);
  EXPECT_EQ(reply->active, std::optional<bool>(false));
  EXPECT_EQ(reply->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reply->created_at.text, "2024-03-05T14:03:09.123+01:00");
  // The JSON integer counts nanoseconds: 1500000 equals 1500 microseconds.
  EXPECT_EQ(reply->elapsed, std::chrono::microseconds(1500));
  EXPECT_EQ(reply->readme.data, "hello");
  ASSERT_EQ(reply->sizes.size(), 1u);
  EXPECT_EQ(reply->sizes[0].size, "S");
  ASSERT_TRUE(reply->schema);
  // Raw members keep their exact text, white space and member order included, rather than being
  // normalized.
  EXPECT_EQ(reply->schema->text, R"({"b": [1, 2.50],"a":null})");
  // Number keeps the digits as written, so the trailing zero of 1.50 survives.
  EXPECT_EQ(reply->version.text, "1.50");
  EXPECT_EQ(reply->rating, 2.5);
}

// Each case decodes `body` and checks one observable outcome.
struct DecodeCase {
  // Describes the case for the reader only; test names come from the index, as caseN.
  const char* what;
  const char* body;
  std::function<void(const Reply&)> check;
};

class RecordDecodeCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RecordDecodeCases, Decodes) {
  auto reply = decode<Reply>(GetParam().body);
  ASSERT_TRUE(reply) << reply.error().message;
  GetParam().check(*reply);
}

// An exact key wins regardless of order, and a key equal apart from letter case is accepted. A key
// differing in any other way, like functionId for function_id, is ignored. Repeated keys take the
// later value, and a repeated list replaces the earlier one rather than appending.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordDecodeCases,
    ::testing::Values(
        DecodeCase{"key differing only in letter case", R"({"NaMe":"x","sizes":[{"SIZE":"L"}]})",
                   [](const Reply& r) {
                     // "NaMe" and "SIZE" match only by ignoring letter case, at both the top and a
                     // nested level.
                     EXPECT_EQ(r.name, "x");
                     EXPECT_EQ(r.sizes.at(0).size, "L");
                   }},
        DecodeCase{"exact key wins over a folded one whatever the order",
                   R"({"Name":"folded","name":"exact"})", [](const Reply& r) { EXPECT_EQ(r.name, "exact"); }},
        DecodeCase{"key differing by more than case is ignored", R"({"functionId":"x"})",
                   [](const Reply& r) { EXPECT_EQ(r.function_id, ""); }},
        DecodeCase{"later of repeated keys wins", R"({"name":"first","name":"second"})",
                   [](const Reply& r) { EXPECT_EQ(r.name, "second"); }},
        DecodeCase{"repeated list is replaced, not appended", R"({"tags":["a","b"],"tags":["c"]})",
                   [](const Reply& r) { EXPECT_EQ(r.tags, std::vector<std::string>{"c"}); }},
        DecodeCase{"null leaves fields empty or absent",
                   R"({"name":null,"active":null,"tags":null,"schema":null,"createdAt":null})",
                   [](const Reply& r) {
                     // A null member leaves its default in place: empty text, empty list, unset
                     // optional or raw value, and an empty date-time text.
                     EXPECT_EQ(r.name, "");
                     EXPECT_FALSE(r.active);
                     EXPECT_TRUE(r.tags.empty());
                     EXPECT_FALSE(r.schema);
                     EXPECT_EQ(r.created_at.text, "");
                   }},
        DecodeCase{"missing optional stays absent, distinct from false", R"({})",
                   [](const Reply& r) { EXPECT_FALSE(r.active.has_value()); }},
        DecodeCase{"null element of a list of texts is empty", R"({"tags":["a",null]})",
                   [](const Reply& r) {
                     // A null element of a list of texts becomes an empty string instead of
                     // failing.
                     EXPECT_EQ(r.tags, (std::vector<std::string>{"a", ""}));
                   }},
        DecodeCase{"integer limits", R"({"count":-9223372036854775808,"elapsed":9223372036854775807})",
                   [](const Reply& r) {
                     // Both ends of the 64-bit signed range decode exactly, the minimum into count
                     // and the maximum into elapsed.
                     EXPECT_EQ(r.count, INT64_MIN);
                     EXPECT_EQ(r.elapsed.count(), INT64_MAX);
                   }},
        DecodeCase{"exotic numbers kept as text", R"({"version":-1.0E+400})",
                   [](const Reply& r) { EXPECT_EQ(r.version.text, "-1.0E+400"); }},
        DecodeCase{"escapes and surrogate pairs", R"({"name":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
                   [](const Reply& r) { EXPECT_EQ(r.name, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80"); }},
        DecodeCase{"invalid UTF-8 in a text becomes U+FFFD", "{\"name\":\"a\xFF\xC3z\"}",
                   [](const Reply& r) { EXPECT_EQ(r.name, "a\xEF\xBF\xBD\xEF\xBF\xBDz"); }},
        DecodeCase{"zulu and offset date-times", R"({"createdAt":"2024-02-29T23:59:59Z"})",
                   [](const Reply& r) { EXPECT_EQ(r.created_at.text, "2024-02-29T23:59:59Z"); }},
        DecodeCase{"raw member with white space and nesting kept byte for byte",
                   "{\"schema\":\n  [ {\"z\" : 1e5}, \"<&>\" ]\n}",
                   [](const Reply& r) { EXPECT_EQ(r.schema->text, "[ {\"z\" : 1e5}, \"<&>\" ]"); }},
        DecodeCase{"raw scalar member", R"({"schema": 12.50 })",
                   [](const Reply& r) { EXPECT_EQ(r.schema->text, "12.50"); }},
        DecodeCase{"white space around the body", " \n\t{\"name\":\"x\"}\r\n ",
                   [](const Reply& r) { EXPECT_EQ(r.name, "x"); }}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(RecordDecode, NullBodyGivesEmptyRecord) {
  auto reply = decode<Reply>(" null ");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->name, "");
}

struct FailureCase {
  const char* body;
  const char* message;
};

class RecordDecodeFailures : public ::testing::TestWithParam<FailureCase> {};

// Faults in known members are prefixed with the member's path, as in "at sizes[1].opid". Faults in
// skipped unknown members and in the object's own syntax carry no path.
TEST_P(RecordDecodeFailures, NamesTheCause) {
  auto reply = decode<Reply>(GetParam().body);
  ASSERT_FALSE(reply) << GetParam().body;
  EXPECT_EQ(reply.error().message, GetParam().message) << GetParam().body;
}

// Date-times are checked as calendar dates: 2023-02-29 is refused, though 2024-02-29 decodes
// above. The schema fault's offset 8 counts from the start of the raw member: in {"a":[1,}} the
// stray } is the ninth byte.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordDecodeFailures,
    ::testing::Values(
        FailureCase{"", "unexpected end of json input"}, FailureCase{"   ", "unexpected end of json input"},
        FailureCase{"[]", "expected an object, found an array"},
        FailureCase{"\"text\"", "expected an object, found a string"},
        FailureCase{"{} {}", "invalid character after top-level value"},
        FailureCase{"{\"name\":\"x\"} trailing", "invalid character after top-level value"},
        FailureCase{"{\"name\":", "at name: invalid json syntax"},
        FailureCase{"{\"name\":\"x\",}", "invalid json syntax"}, FailureCase{"<html>", "invalid json syntax"},
        FailureCase{"{\"name\":1}", "at name: expected a string, found a number"},
        FailureCase{"{\"count\":\"1\"}", "at count: expected a number, found a string"},
        FailureCase{"{\"count\":1.0}", "at count: expected an integer, found 1.0"},
        FailureCase{"{\"elapsed\":1.5}", "at elapsed: expected an integer, found 1.5"},
        FailureCase{"{\"count\":9223372036854775808}",
                    "at count: number 9223372036854775808 out of 64-bit integer range"},
        FailureCase{"{\"rating\":1e400}", "at rating: number 1e400 out of range"},
        FailureCase{"{\"active\":\"yes\"}", "at active: expected a boolean, found a string"},
        FailureCase{"{\"createdAt\":\"2024-03-05\"}",
                    "at createdAt: not an rfc 3339 date-time: \"2024-03-05\""},
        FailureCase{"{\"createdAt\":\"2023-02-29T00:00:00Z\"}",
                    "at createdAt: not an rfc 3339 date-time: \"2023-02-29T00:00:00Z\""},
        FailureCase{"{\"readme\":\"aGVsbG8\"}", "at readme: illegal base64 data at input byte 4"},
        FailureCase{"{\"sizes\":[{},{\"opid\":7}]}", "at sizes[1].opid: expected a string, found a number"},
        FailureCase{"{\"tags\":{}}", "at tags: expected an array, found an object"},
        FailureCase{"{\"unknown\":[1,tru]}", "invalid literal"},
        FailureCase{"{\"unknown\":[01]}", "invalid number"},
        FailureCase{"{\"unknown\":\"\\x\"}", "invalid escape in string"},
        FailureCase{"{\"name\":\"a\x01b\"}", "invalid control character in string"},
        FailureCase{"{\"na\x01me\":\"a\"}", "invalid control character in string"},
        FailureCase{"{\"schema\":{\"a\":[1,}}", "at schema: invalid character '}' at offset 8"}));

// Nesting is limited for raw and unknown members alike, so skipping a value does not get round the
// depth check. Here 5000 levels fail while 500 decode.
TEST(RecordDecode, RefusesNestingBeyondTheLimit) {
  for (const char* key : {"schema", "unknown"}) {
    const std::string deep =
        "{\"" + std::string(key) + "\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    auto reply = decode<Reply>(deep);
    ASSERT_FALSE(reply) << key;
    EXPECT_THAT(reply.error().message, ::testing::HasSubstr("json nested too deeply")) << key;
  }
  const std::string fits = "{\"unknown\":" + std::string(500, '[') + std::string(500, ']') + "}";
  EXPECT_TRUE(decode<Reply>(fits));
}

// A listing read element by element: each one is handed on as it is read, a
// bad one stops the reading with its place named, and null is no elements.
struct SizeStream {
  // This member comes before sizes in the bodies below, so the callback can already read it.
  std::string before;
  // Each decoded element is moved into the each callback, and an error Status from it stops the
  // read.
  Streamed<Size> sizes;

  static constexpr auto json_fields() {
    return std::tuple{field("before", &SizeStream::before), field("sizes", &SizeStream::sizes)};
  }
};

TEST(RecordDecode, StreamedListsHandEachElementOnAsItIsRead) {
  std::vector<std::string> seen;
  SizeStream listing;
  // The callback reads listing.before while sizes is still being read. The expected "b:" prefixes
  // show that before was already set when each element arrived.
  listing.sizes.each = [&](Size&& size) {
    seen.push_back(listing.before + ":" + size.size);
    return Status{};
  };
  // "Sizes" matches sizes by letter case, and its null adds no elements, so only the two from the
  // list are seen. The keys "Size" and "size" both fill Size.size.
  ASSERT_TRUE(decode_into(R"({"before":"b","sizes":[{"Size":"s"},{"size":"m"}],"Sizes":null})", listing));
  EXPECT_THAT(seen, ::testing::ElementsAre("b:s", "b:m"));

  auto bad = decode_into(R"({"sizes":[{"Size":"s"},{"Size":5}]})", listing);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "at sizes[1].Size: expected a string, found a number");
  // The count is three: two from the first read plus the one good element before the bad one,
  // since seen is not cleared between reads.
  EXPECT_EQ(seen.size(), 3U) << "elements before the bad one were handed on";

  // An error from the callback ends the read and is reported under the list's path.
  listing.sizes.each = [](Size&&) { return Status{make_error("enough")}; };
  auto refused = decode_into(R"({"sizes":[{"Size":"s"}]})", listing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "at sizes: enough");
}

// Reading in place leaves the text as it came, even when it holds bytes that
// are not UTF-8 and are read as U+FFFD.
TEST(RecordDecode, ReadsInPlaceWithoutChangingTheText) {
  // The second text holds a byte that is not UTF-8. The member still comes out nonempty, read as
  // U+FFFD, and the buffer is left unchanged.
  for (const std::string original : {R"({"Size":"s","opid":"o"})", "{\"Size\":\"\xff\"}"}) {
    std::string text = original;
    Size size;
    ASSERT_TRUE(decode_in_place(text, size)) << original;
    EXPECT_EQ(text, original);
    EXPECT_FALSE(size.size.empty());
  }
}

TEST(RecordEncode, WritesFieldOrderAndOmissionRules) {
  Reply reply;
  reply.name = "<a&b>";
  reply.created_at.text = "2024-03-05T14:03:09Z";
  reply.schema = RawValue{R"({"b": [1, 2.50]})"};
  EXPECT_EQ(encode(reply),
            R"({"name":"\u003ca\u0026b\u003e","function_id":"","createdAt":"2024-03-05T14:03:09Z",)"
            R"("elapsed":0,"schema":{"b":[1,2.50]}})");

  // A default DateTime is written as 0001-01-01T00:00:00Z, and bytes as base64 ("hi" as aGk=). A
  // present false survives omit_absent, and the unset version is dropped.
  reply = Reply{};
  reply.count = 2;
  reply.active = false;
  reply.tags = {"t"};
  reply.readme.data = "hi";
  reply.rating = 0.1;
  EXPECT_EQ(encode(reply), R"({"name":"","function_id":"","count":2,"active":false,"tags":["t"],)"
                           R"("createdAt":"0001-01-01T00:00:00Z","elapsed":0,"readme":"aGk=","rating":0.1})");
}

// With an indent of 2 each level steps in two spaces, empty containers inside raw JSON stay as []
// and {}, and the indented text decodes back.
TEST(RecordEncode, IndentsAndReadsBack) {
  Reply reply;
  reply.name = "fn";
  reply.sizes = {{"S", "1"}};
  reply.schema = RawValue{R"({"k":[],"o":{}, "l":[1,{"m":null}]})"};
  const std::string text = encode(reply, 2);
  EXPECT_EQ(text, R"({
  "name": "fn",
  "function_id": "",
  "createdAt": "0001-01-01T00:00:00Z",
  "elapsed": 0,
  "sizes": [
    {
      "Size": "S",
      "opid": "1"
    }
  ],
  "schema": {
    "k": [],
    "o": {},
    "l": [
      1,
      {
        "m": null
      }
    ]
  }
})");
  auto again = decode<Reply>(text);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->sizes.at(0).opid, "1");
}

}  // namespace
}  // namespace rirederud::json
