/*
 * Builds hostile input for tests of output escaping and reply size limits. It provides a terminal
 * control string with its expected shown form, a JSON encoder to embed it, and a checker for
 * printed output. It also builds two oversized replies for FakeService: a gzip bomb compressed as
 * a stream, and a padded reply whose filler the service makes as it sends.
 */
#include "support/hostile_replies.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace rirederud::testing {

const std::string kTerminalAttack =
    "\x1b]0;owned\a\x1b[2J\x1b]8;;http://evil.test/\x1b\\link\x1b]8;;\x1b\\\x1b[6n\xc2\x9b"
    "31m";
// expect_attack_shown_escaped looks for this text verbatim, so it must match exactly how
// kTerminalAttack is printed.
const std::string kTerminalAttackShown =
    "\\x1b]0;owned\\x07\\x1b[2J\\x1b]8;;http://evil.test/\\x1b\\link\\x1b]8;;\\x1b\\\\x1b[6n\\x9b31m";

// Escapes only quotes, backslashes and bytes below 0x20. Bytes from 0x7f up pass through raw.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void expect_attack_shown_escaped(const std::string& output) {
  // Every listed raw piece must be absent, and the whole shown form present.
  for (const char* raw : {"\x1b]", "\a", "\x1b[2J", "\x1b[6n", "\xc2\x9b"}) {
    EXPECT_EQ(output.find(raw), std::string::npos) << "raw control sequence printed in:\n" << output;
  }
  EXPECT_NE(output.find(kTerminalAttackShown), std::string::npos) << output;
}

ScriptedReply gzip_bomb(const std::string& prefix, std::uint64_t spaces) {
  z_stream stream{};
  constexpr int gzip_window_bits = 15 + 16;
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip_window_bits, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // Spaces are fed 1 MiB at a time, so the inflated size never sits in memory.
  const std::string filler(1 << 20, ' ');
  std::string out;
  char buffer[1 << 16];
  auto feed = [&](const char* data, std::size_t size, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(size);
    // Drains deflate in 64 KiB buffers until a call leaves space unused, meaning it has nothing
    // more to emit for now.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
  for (std::uint64_t left = spaces; left > 0;) {
    auto piece = std::min<std::uint64_t>(left, filler.size());
    feed(filler.data(), piece, Z_NO_FLUSH);
    left -= piece;
  }
  // Finishing with no input flushes the rest and writes the gzip trailer.
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  ScriptedReply reply = ScriptedReply::json(200, std::move(out));
  // The header is set directly rather than through reply.gzip, which would compress the body a
  // second time.
  reply.headers.emplace_back("Content-Encoding", "gzip");
  return reply;
}

ScriptedReply padded_reply(const std::string& prefix, std::uint64_t filler_bytes, bool announce_length) {
  ScriptedReply reply = ScriptedReply::json(200, prefix);
  reply.filler_bytes = filler_bytes;
  reply.announce_length = announce_length;
  return reply;
}

}  // namespace rirederud::testing
