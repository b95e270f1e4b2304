#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rirederud::cli {

// Reads a double-quoted string with backslash escapes (\a \b \f \n \r \t \v
// \\ \" \xHH \ooo \uHHHH \UHHHHHHHH) and returns its content, or nothing when
// the text is not exactly one such string. A raw line feed is not allowed
// inside; invalid UTF-8 bytes become U+FFFD.
std::optional<std::string> unquote(std::string_view quoted);

}  // namespace rirederud::cli
