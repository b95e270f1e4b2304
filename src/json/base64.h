#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace rirederud::json {

// Standard Base64: the alphabet with + and /, and = padding.
std::string base64_encode(std::string_view bytes);

struct Base64Decoding {
  // What decoded before the first fault (everything when there is none).
  std::string bytes;
  // Zero-based offset in the input at which it was found invalid.
  std::optional<std::size_t> fault_offset;
};

// Decodes with padding required; carriage returns and line feeds in the input
// are skipped. Keeps what decoded before a fault, for callers that show it.
Base64Decoding base64_decode_partial(std::string_view text);

// As base64_decode_partial, but a fault is an error
// "illegal base64 data at input byte N".
Result<std::string> base64_decode(std::string_view text);

}  // namespace rirederud::json
