#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace rirederud::term {

// A point in time as the service sent it: the wall-clock fields in the sender's
// offset, never converted to this machine's time. The default value is the zero
// time, 0001-01-01 00:00:00 UTC, which stands for a time missing from a record.
struct Timestamp {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  int offset_seconds = 0;
  // Sent with the suffix Z rather than a numeric offset.
  bool utc = true;

  // Seconds since 1970-01-01T00:00:00Z of this instant.
  std::int64_t unix_seconds() const;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// Reads RFC 3339 date-time text ("2024-03-05T14:03:09.25+01:00").
Result<Timestamp> parse_rfc3339(std::string_view text);

// Names the zone of a time sent with a numeric offset: the abbreviation of the
// local zone when it has exactly this offset at that instant, else nothing (and
// the offset itself is printed).
using ZoneNamer = std::function<std::optional<std::string>(std::int64_t unix_seconds, int offset_seconds)>;
std::optional<std::string> local_zone_name(std::int64_t unix_seconds, int offset_seconds);

// "Tue, 05 Mar 2024 14:03:09 UTC"
std::string long_date(const Timestamp& time, const ZoneNamer& zone_namer = local_zone_name);
// "2024-03-05 14:03:09.25 +0100 CET"
std::string full_date(const Timestamp& time, const ZoneNamer& zone_namer = local_zone_name);
// "05-03-2024": day, month, year.
std::string short_date(const Timestamp& time);

// The same forms for the text of a record: an empty text is the zero time; a
// text that is not RFC 3339 is shown as it came, since there is no date to form.
std::string long_date(std::string_view rfc3339);
std::string full_date(std::string_view rfc3339);
std::string short_date(std::string_view rfc3339);

}  // namespace rirederud::term
