#pragma once

#include <chrono>
#include <string>

namespace rirederud::json {

// A JSON number kept as the exact decimal text it was read from, so that big
// and exotic values survive a read-and-write cycle unchanged.
struct Number {
  std::string text;
  bool operator==(const Number&) const = default;
};

// An RFC 3339 point in time, kept as the text that was sent so that its zone
// offset is never lost. Empty means the zero point in time.
struct DateTime {
  std::string text;
  bool operator==(const DateTime&) const = default;
};

// Binary data, carried in JSON as standard Base64 text.
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

// A JSON value kept byte for byte as it stood in the input.
struct RawValue {
  std::string text;
  bool operator==(const RawValue&) const = default;
};

// Durations travel as a signed count of nanoseconds.
using Duration = std::chrono::nanoseconds;

}  // namespace rirederud::json
