#pragma once

#include <chrono>
#include <string>

namespace rirederud {

// The instant in UTC as RFC 3339 text with whole seconds:
// "2024-03-05T14:03:09Z".
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// The same with milliseconds: "2024-03-05T14:03:09.250Z".
std::string rfc3339_utc_milliseconds(std::chrono::system_clock::time_point when);

}  // namespace rirederud
