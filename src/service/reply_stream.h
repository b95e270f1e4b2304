#pragma once

#include <cstddef>
#include <string>

#include "core/result.h"

namespace rirederud::service {

struct Response;

// A reply whose body is read piece by piece as it arrives, for bodies too
// large to hold whole (the pack of a repository being cloned).
class ReplyStream {
 public:
  virtual ~ReplyStream() = default;
  // Status, headers and content type of the final reply; its body stays empty.
  virtual const Response& head() const = 0;
  // The address that gave the final reply, after redirects.
  virtual const std::string& final_address() const = 0;
  // Fills at most `capacity` bytes of `buffer` with the next bytes of the
  // body; 0 at its end. The error names the host and the cause.
  virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
};

}  // namespace rirederud::service
