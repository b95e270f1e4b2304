#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rirederud::devservice {

// The value of the first field called `name` in form-encoded fields
// ("a=1&b=x+y", a query or an application/x-www-form-urlencoded body), both
// name and value decoded: "+" is a blank and %XX a byte.
std::optional<std::string> form_value(std::string_view fields, std::string_view name);

}  // namespace rirederud::devservice
