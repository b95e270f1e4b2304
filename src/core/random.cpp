/*
 * Fills buffers from getrandom, retrying after EINTR and after short reads until the span is full,
 * and builds hex text from those bytes.
 */
#include "core/random.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "core/system_error.h"

namespace rirederud {

Status fill_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error("failed to read random bytes", errno);
    // getrandom may return fewer bytes than asked, so the loop continues from where it stopped.
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

Result<std::string> random_hex(std::size_t byte_count) {
  constexpr char hex_digits[] = "0123456789abcdef";
  std::vector<unsigned char> bytes(byte_count);
  if (Status filled = fill_random(bytes); !filled) return filled.error();
  std::string text;
  text.reserve(2 * byte_count);
  for (const unsigned char byte : bytes) {
    // High nibble first: byte 0xA7 gives "a7".
    text += hex_digits[byte >> 4];
    text += hex_digits[byte & 0xF];
  }
  return text;
}

}  // namespace rirederud
