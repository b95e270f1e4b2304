/*
 * Compresses entry data as raw Deflate, either whole with libdeflate or piece by piece with a zlib
 * stream, and computes CRC-32 values. State lazily creates and then keeps the two libdeflate
 * compressors, the zlib stream and an output room, so later calls on the same Deflater reuse them.
 * Before whole compression, three 4 KiB samples decide whether the data goes to the level-0
 * compressor, which stores it in Deflate blocks, instead of being compressed.
 */
#include "project/zip/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace rirederud::project::zip {
namespace {

constexpr int stored_level = 0;
// Output up to this size is made in room kept between calls, so small entries
// reuse it; larger output is made in place and trimmed, never copied.
constexpr std::size_t kept_output_room = 1024 * 1024;

constexpr std::size_t sample_size = 4096;

// Uniform bytes give a sum of squared counts near n + n * n / 256; text and
// code give several times that. The margin is far above chance variation.
bool evenly_spread(std::string_view sample) {
  std::array<std::uint32_t, 256> counts{};
  for (const char c : sample) ++counts[static_cast<unsigned char>(c)];
  std::uint64_t squares = 0;
  for (const std::uint32_t count : counts) squares += static_cast<std::uint64_t>(count) * count;
  const std::uint64_t n = sample.size();
  const std::uint64_t uniform = n + n * n / 256;
  // Example: for n = 4096 the uniform figure is 4096 + 65536 = 69632, so a sample passes only with
  // squares under about 76595; a sample spread evenly over 40 byte values gives about 419430 and
  // fails.
  return squares * 10 < uniform * 11;
}

}  // namespace

bool looks_incompressible(std::string_view data) {
  // Data under 16 KiB is never judged incompressible; larger data is stored only when the start,
  // middle and end samples all look even.
  if (data.size() < 4 * sample_size) return false;
  const std::size_t middle = data.size() / 2 - sample_size / 2;
  return evenly_spread(data.substr(0, sample_size)) && evenly_spread(data.substr(middle, sample_size)) &&
         evenly_spread(data.substr(data.size() - sample_size));
}

struct Deflater::State {
  libdeflate_compressor* whole = nullptr;
  libdeflate_compressor* stored = nullptr;
  PieceData room;
  z_stream stream{};
  bool stream_ready = false;

  ~State() {
    if (whole != nullptr) libdeflate_free_compressor(whole);
    if (stored != nullptr) libdeflate_free_compressor(stored);
    if (stream_ready) deflateEnd(&stream);
  }
};

// Defined here, where State is complete, so the unique_ptr can destroy it.
Deflater::Deflater() : state_(std::make_unique<State>()) {}
Deflater::~Deflater() = default;

Status Deflater::compress_whole(std::string_view input, PieceData& output) {
  const bool store = looks_incompressible(input);
  // A reference into State, so a compressor allocated below is kept for later calls of the same
  // kind.
  libdeflate_compressor*& compressor = store ? state_->stored : state_->whole;
  if (compressor == nullptr) {
    compressor = libdeflate_alloc_compressor(store ? stored_level : deflate_level);
    if (compressor == nullptr) return make_error("out of memory for the compressor");
  }
  // The room is left uninitialised: the compressor writes before it reads.
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor, input.size());
  const bool in_place = bound > kept_output_room;
  if (in_place) {
    output = PieceData(bound);
  } else if (state_->room.size() < bound) {
    // The room is made at the full kept size, not at the bound, so later small entries fit without
    // regrowing it.
    state_->room = PieceData(kept_output_room);
  }
  PieceData& target = in_place ? output : state_->room;
  const std::size_t written =
      libdeflate_deflate_compress(compressor, input.data(), input.size(), target.data(), bound);
  // libdeflate returns 0 when the output does not fit in the space given.
  if (written == 0) return make_error("compression failed");
  if (in_place) {
    output.truncate(written);
    output.shrink_to_fit();
  } else {
    // Small output is copied into a buffer of exact size, so the room stays free for the next
    // call.
    output = PieceData(written);
    std::copy_n(state_->room.data(), written, output.data());
  }
  return {};
}

Status Deflater::compress_piece(std::string_view input, std::string_view dictionary, bool last,
                                PieceData& output) {
  z_stream& stream = state_->stream;
  if (!state_->stream_ready) {
    // Negative window bits select raw Deflate with no zlib header; 8 is zlib's default memory
    // level.
    if (deflateInit2(&stream, deflate_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return make_error("out of memory for the compressor");
    }
    state_->stream_ready = true;
  } else if (deflateReset(&stream) != Z_OK) {
    return make_error("compression failed");
  }
  // Keeps deflateBound plus the margin within uInt, the type of avail_out.
  if (input.size() > std::numeric_limits<uInt>::max() / 2) return make_error("piece too large to compress");
  // The dictionary lets the piece refer back into the previous data without that data being
  // emitted again.
  if (!dictionary.empty() && deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                                                  static_cast<uInt>(dictionary.size())) != Z_OK) {
    return make_error("compression failed");
  }
  // Room for the whole piece plus the ending empty block, so one call suffices.
  output = PieceData(deflateBound(&stream, input.size()) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  // Z_SYNC_FLUSH ends a middle piece on a byte boundary with an empty stored block, so the next
  // piece's output can follow directly; Z_FINISH ends the stream with a final block.
  const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  // A middle piece counts as done only when all of its input was consumed.
  const bool complete = last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0);
  if (!complete) return make_error("compression failed");
  output.truncate(output.size() - stream.avail_out);
  output.shrink_to_fit();
  return {};
}

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
  // Lets separately computed CRCs of consecutive pieces be joined in order.
  return static_cast<std::uint32_t>(::crc32_combine(first, second, static_cast<z_off_t>(second_length)));
}

}  // namespace rirederud::project::zip
