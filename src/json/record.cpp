/*
 * Holds the out-of-line helpers behind the record codecs. A double is written through its shortest
 * number text, and a nested read failure gains one path step per level. Number text is parsed
 * strictly with std::from_chars, RFC 3339 text is checked field by field, and Base64 is handed to
 * the json base64 functions.
 */
#include "json/record.h"

#include <charconv>

#include "json/base64.h"

namespace rirederud::json {

void Codec<double>::write(Writer& writer, double source) { writer.number(shortest_number_text(source)); }

namespace detail {

namespace {

bool is_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Precondition: text holds at least two bytes already checked as digits, so "07" gives 7.
int two_digits(std::string_view text) { return (text[0] - '0') * 10 + (text[1] - '0'); }

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

}  // namespace

// Joins a step to a nested path. With step "tags", a cause "at [3]: bad" becomes "at tags[3]:
// bad", a cause "at name: bad" becomes "at tags.name: bad", and a plain "bad" becomes "at tags:
// bad".
Error in_path(std::string_view step, const Error& cause) {
  constexpr std::string_view marker = "at ";
  std::string path(step);
  std::string_view rest = cause.message;
  if (rest.starts_with(marker)) {
    rest.remove_prefix(marker.size());
    if (!rest.starts_with('[')) path += '.';
  } else {
    path += ": ";
  }
  return make_error(std::string(marker) + path + std::string(rest));
}

Result<std::int64_t> parse_int64(std::string_view number_text) {
  std::int64_t value = 0;
  const char* end = number_text.data() + number_text.size();
  const auto [stop, error] = std::from_chars(number_text.data(), end, value);
  if (error == std::errc::result_out_of_range) {
    return make_error("number " + std::string(number_text) + " out of 64-bit integer range");
  }
  // from_chars takes no leading plus sign or space, and a stop before the end catches a fraction
  // or exponent, so "1.5" and "1e3" fail here.
  if (error != std::errc() || stop != end) {
    return make_error("expected an integer, found " + std::string(number_text));
  }
  return value;
}

Result<double> parse_double(std::string_view number_text) {
  double value = 0;
  const char* end = number_text.data() + number_text.size();
  const auto [stop, error] = std::from_chars(number_text.data(), end, value);
  if (error == std::errc::result_out_of_range) {
    return make_error("number " + std::string(number_text) + " out of range");
  }
  if (error != std::errc() || stop != end) return make_error("invalid number " + std::string(number_text));
  return value;
}

bool is_rfc3339(std::string_view text) {
  // 2006-01-02T15:04:05[.fraction](Z|+hh:mm|-hh:mm)
  if (text.size() < 20) return false;
  if (!is_digits(text.substr(0, 4)) || text[4] != '-' || !is_digits(text.substr(5, 2)) || text[7] != '-' ||
      !is_digits(text.substr(8, 2)) || text[10] != 'T' || !is_digits(text.substr(11, 2)) || text[13] != ':' ||
      !is_digits(text.substr(14, 2)) || text[16] != ':' || !is_digits(text.substr(17, 2))) {
    return false;
  }
  // The year is built from two pairs because two_digits reads only two bytes.
  const int year = two_digits(text.substr(0, 2)) * 100 + two_digits(text.substr(2, 2));
  const int month = two_digits(text.substr(5, 2));
  const int day = two_digits(text.substr(8, 2));
  // Day 29 of month 2 passes for year 2000 but not for 1900, which is a multiple of 100 and not of
  // 400.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  if (two_digits(text.substr(11, 2)) > 23 || two_digits(text.substr(14, 2)) > 59 ||
      two_digits(text.substr(17, 2)) > 59) {
    return false;
  }
  std::string_view zone = text.substr(19);
  // A dot needs at least one digit after it, so ".Z" is refused, while any longer run of digits is
  // taken.
  if (zone.starts_with('.')) {
    std::size_t digits = 1;
    while (digits < zone.size() && zone[digits] >= '0' && zone[digits] <= '9') ++digits;
    if (digits == 1) return false;
    zone.remove_prefix(digits);
  }
  // Only an uppercase Z names UTC. Otherwise the zone must be exactly a sign, hh, a colon and mm,
  // with hours up to 23.
  if (zone == "Z") return true;
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !is_digits(zone.substr(1, 2)) ||
      zone[3] != ':' || !is_digits(zone.substr(4, 2))) {
    return false;
  }
  return two_digits(zone.substr(1, 2)) <= 23 && two_digits(zone.substr(4, 2)) <= 59;
}

Result<std::string> decode_base64(std::string_view text) { return base64_decode(text); }

std::string encode_base64(std::string_view bytes) { return base64_encode(bytes); }

}  // namespace detail

}  // namespace rirederud::json
