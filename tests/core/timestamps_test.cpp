/*
 * Formats chosen instants as UTC RFC 3339 text, once in whole seconds and once with three
 * fractional digits, including a leap day and an instant before 1970.
 */
#include "core/timestamps.h"

#include <gtest/gtest.h>

namespace rirederud {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Turns a count of microseconds since the epoch into a system_clock time point.
system_clock::time_point at(std::chrono::microseconds since_epoch) {
  return system_clock::time_point(since_epoch);
}

TEST(Timestamps, Rfc3339InUtcWithAndWithoutMilliseconds) {
  struct Case {
    std::chrono::microseconds since_epoch;
    const char* seconds;
    const char* with_milliseconds;
  };
  // 250999 microseconds past the second print as .250 and 999999 as .999, so the fraction is cut
  // to milliseconds, never rounded.
  const Case cases[] = {
      {std::chrono::microseconds(0), "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
      {std::chrono::microseconds(1709647389'250999), "2024-03-05T14:03:09Z", "2024-03-05T14:03:09.250Z"},
      {std::chrono::microseconds(951782400'000001), "2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000Z"},
      {std::chrono::microseconds(4102444799'999999), "2099-12-31T23:59:59Z", "2099-12-31T23:59:59.999Z"},
      // Before 1970 the fraction still counts forward from the second before.
      {std::chrono::microseconds(-1'500000), "1969-12-31T23:59:58Z", "1969-12-31T23:59:58.500Z"},
  };
  // Both formats must agree on the whole second for every case.
  for (const auto& [since_epoch, seconds, with_milliseconds] : cases) {
    EXPECT_EQ(rfc3339_utc(at(since_epoch)), seconds);
    EXPECT_EQ(rfc3339_utc_milliseconds(at(since_epoch)), with_milliseconds);
  }
}

}  // namespace
}  // namespace rirederud
