#include "core/timestamps.h"

#include <time.h>

#include <cstdio>

namespace rirederud {
namespace {

// "YYYY-MM-DDTHH:MM:SS" of a whole second in UTC.
std::string utc_seconds_text(std::chrono::sys_seconds second) {
  const std::time_t seconds = static_cast<std::time_t>(second.time_since_epoch().count());
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace

// Instants are rounded down to their second, so that one before 1970 keeps a
// fraction that counts forward like any other.
std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  return utc_seconds_text(std::chrono::floor<std::chrono::seconds>(when)) + "Z";
}

std::string rfc3339_utc_milliseconds(std::chrono::system_clock::time_point when) {
  const auto second = std::chrono::floor<std::chrono::seconds>(when);
  const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(when - second).count();
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(milliseconds));
  return utc_seconds_text(second) + fraction;
}

}  // namespace rirederud
