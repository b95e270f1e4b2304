#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "core/result.h"

namespace rirederud {

// Fills `bytes` from the system's cryptographic source (getrandom), which
// needs no open file and no seeding. The error is "failed to read random
// bytes: <cause>".
Status fill_random(std::span<unsigned char> bytes);

// `byte_count` random bytes as lower-case hex digits, two per byte.
Result<std::string> random_hex(std::size_t byte_count);

}  // namespace rirederud
