/*
 * Reads RFC 3339 times into Timestamp and formats them in a long, full or short form without
 * converting them to local time. For parse_rfc3339, Reader walks the text one fixed-width field at
 * a time, and the parser checks ranges, the calendar and the offset. days_from_civil supplies the
 * day counts used by unix_seconds and the weekday. zone_name chooses between "UTC", a name from a
 * ZoneNamer and the numeric offset. The text overloads go through from_text, which falls back to
 * the zero time or to the text itself.
 */
#include "term/dates.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace rirederud::term {
namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  // January and February count as the last months of the previous year, so each shifted year
  // starts in March and a leap day is its final day.
  year -= month <= 2 ? 1 : 0;
  // Eras are 400-year blocks of 146097 days; subtracting 399 makes the division round down for
  // negative years.
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  auto year_of_era = static_cast<unsigned>(year - era * 400);
  unsigned day_of_year = (153u * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2u) / 5u +
                         static_cast<unsigned>(day) - 1u;
  unsigned day_of_era = year_of_era * 365u + year_of_era / 4u - year_of_era / 100u + day_of_year;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. Example for 1970-01-01: the year
  // becomes 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Reads exactly count digits. On short text or a non-digit it returns nothing and leaves the
  // position unchanged, so a failed read consumes nothing.
  std::optional<int> digits(std::size_t count) {
    if (at_ + count > text_.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[at_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    at_ += count;
    return value;
  }
  bool take(char expected) {
    if (at_ < text_.size() && text_[at_] == expected) {
      ++at_;
      return true;
    }
    return false;
  }
  bool take_either(char upper, char lower) { return take(upper) || take(lower); }
  bool done() const { return at_ == text_.size(); }
  std::optional<char> peek() const {
    if (at_ < text_.size()) return text_[at_];
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::string numeric_offset(int offset_seconds) {
  char sign = offset_seconds < 0 ? '-' : '+';
  // Leftover seconds below a minute are dropped: -5400 gives "-0130".
  int minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%c%02d%02d", sign, minutes / 60, minutes % 60);
  return buffer;
}

std::string zone_name(const Timestamp& time, const ZoneNamer& zone_namer) {
  if (time.utc) return "UTC";
  if (zone_namer) {
    if (auto name = zone_namer(time.unix_seconds(), time.offset_seconds)) return *name;
  }
  return numeric_offset(time.offset_seconds);
}

int weekday(const Timestamp& time) {
  auto days = days_from_civil(time.year, time.month, time.day);
  // Day 0 gives (0 + 11) % 7 = 4, Thursday in kWeekdays. Adding 11 keeps negative remainders, down
  // to -6, from going below zero, so day -1 gives 3, Wednesday.
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday.
}

std::string fraction(int nanosecond) {
  if (nanosecond == 0) return {};
  char buffer[24];
  // Trailing zeros are then stripped: 250000000 prints as ".250000000" and ends as ".25".
  std::snprintf(buffer, sizeof buffer, ".%09d", nanosecond);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  return text;
}

template <typename Form>
std::string from_text(std::string_view rfc3339, Form form) {
  // Empty text gives the zero time; text that does not parse is returned unchanged.
  if (rfc3339.empty()) return form(Timestamp{});
  auto parsed = parse_rfc3339(rfc3339);
  if (!parsed) return std::string(rfc3339);
  return form(*parsed);
}

}  // namespace

std::int64_t Timestamp::unix_seconds() const {
  // Subtracting the offset turns the sender's wall clock into UTC: 14:03:09 at +01:00 gives the
  // seconds of 13:03:09Z.
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
}

Result<Timestamp> parse_rfc3339(std::string_view text) {
  auto invalid = [&] { return make_error("cannot read \"" + std::string(text) + "\" as an RFC 3339 time"); };
  Reader reader(text);
  Timestamp time;
  auto year = reader.digits(4);
  if (!year || !reader.take('-')) return invalid();
  auto month = reader.digits(2);
  if (!month || !reader.take('-')) return invalid();
  auto day = reader.digits(2);
  if (!day || !reader.take_either('T', 't')) return invalid();
  auto hour = reader.digits(2);
  if (!hour || !reader.take(':')) return invalid();
  auto minute = reader.digits(2);
  if (!minute || !reader.take(':')) return invalid();
  auto second = reader.digits(2);
  if (!second) return invalid();
  // Ranges are checked only after all six fields are read. The day is checked against the real
  // month length, so 2023-02-29 fails and 2024-02-29 passes; a second above 59 is refused.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return invalid();
  }
  time.year = *year;
  time.month = *month;
  time.day = *day;
  time.hour = *hour;
  time.minute = *minute;
  time.second = *second;
  time.nanosecond = 0;
  if (reader.take('.')) {
    int digits = 0;
    while (auto next = reader.peek()) {
      if (*next < '0' || *next > '9') break;
      reader.digits(1);
      // Any number of fraction digits is read, but only the first nine are kept. ".25" leaves 25
      // after the loop, and the padding below makes it 250000000.
      if (digits < 9) time.nanosecond = time.nanosecond * 10 + (*next - '0');
      ++digits;
    }
    if (digits == 0) return invalid();
    for (int i = digits; i < 9; ++i) time.nanosecond *= 10;
  }
  if (reader.take_either('Z', 'z')) {
    time.utc = true;
    time.offset_seconds = 0;
  } else {
    // A time must end in Z, z or a numeric offset: "+01:00" gives 3600 and "-05:30" gives -19800.
    // "-00:00" gives offset 0 but leaves utc false, so zone_name does not print it as "UTC".
    int sign = reader.take('+') ? 1 : reader.take('-') ? -1 : 0;
    if (sign == 0) return invalid();
    auto offset_hours = reader.digits(2);
    if (!offset_hours || !reader.take(':')) return invalid();
    auto offset_minutes = reader.digits(2);
    if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return invalid();
    time.utc = false;
    time.offset_seconds = sign * (*offset_hours * 3600 + *offset_minutes * 60);
  }
  // Anything left after the offset makes the whole text invalid.
  if (!reader.done()) return invalid();
  return time;
}

std::optional<std::string> local_zone_name(std::int64_t unix_seconds, int offset_seconds) {
  auto instant = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
  // tm_gmtoff and tm_zone are struct tm fields outside standard C. The local abbreviation is used
  // only when the local offset at that instant equals the sent one, so a time from another zone
  // keeps its numeric offset.
  if (local.tm_gmtoff != offset_seconds || local.tm_zone == nullptr) return std::nullopt;
  return std::string(local.tm_zone);
}

std::string long_date(const Timestamp& time, const ZoneNamer& zone_namer) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d ",
                kWeekdays[static_cast<std::size_t>(weekday(time))], time.day,
                kMonths[static_cast<std::size_t>(time.month - 1)], time.year, time.hour, time.minute,
                time.second);
  // The zone name follows the trailing space in the format.
  return buffer + zone_name(time, zone_namer);
}

std::string full_date(const Timestamp& time, const ZoneNamer& zone_namer) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return buffer + fraction(time.nanosecond) + " " + numeric_offset(time.offset_seconds) + " " +
         zone_name(time, zone_namer);
}

std::string short_date(const Timestamp& time) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", time.day, time.month, time.year);
  return buffer;
}

std::string long_date(std::string_view rfc3339) {
  return from_text(rfc3339, [](const Timestamp& time) { return long_date(time); });
}
std::string full_date(std::string_view rfc3339) {
  return from_text(rfc3339, [](const Timestamp& time) { return full_date(time); });
}
std::string short_date(std::string_view rfc3339) {
  return from_text(rfc3339, [](const Timestamp& time) { return short_date(time); });
}

}  // namespace rirederud::term
