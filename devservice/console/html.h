#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace rirederud::devservice {

// Text made safe inside an element or a quoted attribute.
std::string escape_html(std::string_view text);
// One segment of a path, percent-encoded but for unreserved characters.
std::string encode_path_segment(std::string_view text);
// A time as "2026-01-02 03:04:05 UTC"; "never" for a zero time.
std::string display_time(std::chrono::system_clock::time_point when);

}  // namespace rirederud::devservice
