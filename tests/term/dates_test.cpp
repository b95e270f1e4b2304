/*
 * Tests RFC 3339 parsing and the long, full and short date forms. The long and full forms take a
 * zone-name lookup and fall back to a numeric offset when it returns nothing. Text that does not
 * parse is shown unchanged.
 */
#include "term/dates.h"

#include <gtest/gtest.h>

namespace rirederud::term {
namespace {

// A machine whose local zone is central European time in winter.
std::optional<std::string> central_europe(std::int64_t, int offset_seconds) {
  // Only the +3600 offset has a name, so +05:30 and -08:00 appear as numeric offsets in both the
  // name and offset positions.
  if (offset_seconds == 3600) return "CET";
  return std::nullopt;
}

TEST(Dates, FormsKeepTheSentOffset) {
  struct Case {
    const char* sent;
    const char* long_form;
    const char* full_form;
    const char* short_form;
  };
  // Fractions are kept as sent up to nine digits: .1234567899 becomes .123456789. A lowercase z is
  // accepted as UTC.
  const Case cases[] = {
      {"2024-03-05T14:03:09Z", "Tue, 05 Mar 2024 14:03:09 UTC", "2024-03-05 14:03:09 +0000 UTC",
       "05-03-2024"},
      {"2024-03-05T14:03:09.25+01:00", "Tue, 05 Mar 2024 14:03:09 CET", "2024-03-05 14:03:09.25 +0100 CET",
       "05-03-2024"},
      {"2024-03-05T14:03:09+05:30", "Tue, 05 Mar 2024 14:03:09 +0530", "2024-03-05 14:03:09 +0530 +0530",
       "05-03-2024"},
      {"1999-12-31T23:59:59.000000001-08:00", "Fri, 31 Dec 1999 23:59:59 -0800",
       "1999-12-31 23:59:59.000000001 -0800 -0800", "31-12-1999"},
      {"2000-02-29T00:00:00.1234567899z", "Tue, 29 Feb 2000 00:00:00 UTC",
       "2000-02-29 00:00:00.123456789 +0000 UTC", "29-02-2000"},
      {"0001-01-01T00:00:00Z", "Mon, 01 Jan 0001 00:00:00 UTC", "0001-01-01 00:00:00 +0000 UTC",
       "01-01-0001"},
  };
  for (const auto& c : cases) {
    auto time = parse_rfc3339(c.sent);
    ASSERT_TRUE(time.ok()) << c.sent << ": " << time.error().message;
    EXPECT_EQ(long_date(*time, central_europe), c.long_form) << c.sent;
    EXPECT_EQ(full_date(*time, central_europe), c.full_form) << c.sent;
    EXPECT_EQ(short_date(*time), c.short_form) << c.sent;
  }
}

TEST(Dates, ZeroTimeStandsForAMissingTime) {
  // A default Timestamp and an empty view both render like the last case in the table above.
  EXPECT_EQ(long_date(Timestamp{}), "Mon, 01 Jan 0001 00:00:00 UTC");
  EXPECT_EQ(full_date(Timestamp{}), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(long_date(std::string_view{}), "Mon, 01 Jan 0001 00:00:00 UTC");
  EXPECT_EQ(short_date(std::string_view{}), "01-01-0001");
}

TEST(Dates, RejectsTextThatIsNotRfc3339) {
  const char* bad[] = {
      "2024-03-05",
      "2024-03-05 14:03:09Z",
      "2024-13-05T14:03:09Z",
      "2023-02-29T14:03:09Z",
      "2024-03-05T24:00:00Z",
      "2024-03-05T14:03:60Z",
      "2024-03-05T14:03:09",
      "2024-03-05T14:03:09.Z",
      "2024-03-05T14:03:09+0100",
      "2024-03-05T14:03:09Zx",
      "2024-03-05T14:03:09+24:00",
      "24-03-05T14:03:09Z",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(parse_rfc3339(text).ok()) << text;
    // The string_view overload returns unparsable text as it was given.
    EXPECT_EQ(long_date(std::string_view(text)), text);
  }
}

TEST(Dates, UnixSecondsHonourTheOffset) {
  auto utc = parse_rfc3339("1970-01-01T00:00:00Z");
  auto ahead = parse_rfc3339("1970-01-01T01:00:00+01:00");
  ASSERT_TRUE(utc.ok() && ahead.ok());
  // The offset is subtracted: one hour past midnight at +01:00 minus 3600 seconds is 0, the same
  // as midnight UTC.
  EXPECT_EQ(utc->unix_seconds(), 0);
  EXPECT_EQ(ahead->unix_seconds(), 0);
}

}  // namespace
}  // namespace rirederud::term
