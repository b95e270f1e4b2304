#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace rirederud::service {

// The charset parameter of a Content-Type value, lower-cased and unquoted;
// empty when there is none.
std::string declared_charset(std::string_view content_type);

// Whether text in this charset is already UTF-8 (no charset at all counts as
// UTF-8, which is what JSON is sent in).
bool is_utf8_charset(std::string_view charset);

// The text converted from the charset to UTF-8; an unknown charset or bytes
// that are not valid in it are an error.
Result<std::string> convert_to_utf8(std::string_view text, const std::string& charset);

}  // namespace rirederud::service
