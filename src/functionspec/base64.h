#pragma once

#include "json/base64.h"

namespace rirederud::functionspec {

// Standard Base64 (alphabet with + and /, = padding), shared with the JSON
// reader's bytes fields.
using json::base64_decode;
using json::base64_decode_partial;
using json::base64_encode;
using json::Base64Decoding;

}  // namespace rirederud::functionspec
