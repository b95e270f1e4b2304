#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rirederud::devservice {

// The value of the first query parameter called `name` in a request target
// ("/path?a=1&b=x+y"), decoded as a form value: "+" is a blank and %XX a byte.
std::optional<std::string> query_value(std::string_view target, std::string_view name);

}  // namespace rirederud::devservice
