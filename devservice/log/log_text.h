#pragma once

#include <string>
#include <string_view>

namespace rirederud::devservice {

// The text with every control character written as an escape (\x1b, \u009b),
// so nothing a caller or a function sends can steer the terminal that shows
// the log. Printable text, tabs included, and other UTF-8 pass unchanged.
std::string escape_for_log(std::string_view text);

}  // namespace rirederud::devservice
