#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "project/zip/piece_data.h"

namespace rirederud::project::zip {

inline constexpr int deflate_level = 5;

// Raw Deflate at the archive's level. One per worker thread; not shared.
//
// Data that fits in one piece is compressed in one call with libdeflate; data
// that looks like noise (already compressed or encrypted) is stored in Deflate
// blocks instead, which costs no more bytes and almost no time. Larger data is
// cut into pieces of fixed size, each primed with the 32 KiB before it and
// ending on a byte boundary (zlib), so pieces compress independently and their
// outputs concatenate into one valid stream. The cut depends only on the
// data's size, so the bytes are the same whatever thread compresses a piece.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Replaces `output` with `input` as one complete Deflate stream.
  Status compress_whole(std::string_view input, PieceData& output);
  // Replaces `output` with one piece of a stream; `dictionary` is the data just
  // before this piece (empty for the first piece), `last` ends the stream.
  Status compress_piece(std::string_view input, std::string_view dictionary, bool last, PieceData& output);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

inline constexpr std::size_t dictionary_size = 32 * 1024;

// Whether every sampled stretch of `data` has a nearly even spread of byte
// values, as compressed or random data has and text or code never has.
bool looks_incompressible(std::string_view data);

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data);
// The CRC-32 of A followed by B, from the CRCs of A and B and the length of B.
std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

}  // namespace rirederud::project::zip
