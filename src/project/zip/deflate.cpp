#include "project/zip/deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <limits>

namespace rirederud::project::zip {

struct Deflater::State {
  libdeflate_compressor* whole = nullptr;
  z_stream stream{};
  bool stream_ready = false;

  ~State() {
    if (whole != nullptr) libdeflate_free_compressor(whole);
    if (stream_ready) deflateEnd(&stream);
  }
};

Deflater::Deflater() : state_(std::make_unique<State>()) {}
Deflater::~Deflater() = default;

Status Deflater::compress_whole(std::string_view input, std::string& output) {
  if (state_->whole == nullptr) {
    state_->whole = libdeflate_alloc_compressor(deflate_level);
    if (state_->whole == nullptr) return make_error("out of memory for the compressor");
  }
  output.resize(libdeflate_deflate_compress_bound(state_->whole, input.size()));
  const std::size_t written =
      libdeflate_deflate_compress(state_->whole, input.data(), input.size(), output.data(), output.size());
  if (written == 0) return make_error("compression failed");
  output.resize(written);
  return {};
}

Status Deflater::compress_piece(std::string_view input, std::string_view dictionary, bool last,
                                std::string& output) {
  z_stream& stream = state_->stream;
  if (!state_->stream_ready) {
    if (deflateInit2(&stream, deflate_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      return make_error("out of memory for the compressor");
    }
    state_->stream_ready = true;
  } else if (deflateReset(&stream) != Z_OK) {
    return make_error("compression failed");
  }
  if (input.size() > std::numeric_limits<uInt>::max() / 2) return make_error("piece too large to compress");
  if (!dictionary.empty() && deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                                                  static_cast<uInt>(dictionary.size())) != Z_OK) {
    return make_error("compression failed");
  }
  // Room for the whole piece plus the ending empty block, so one call suffices.
  output.resize(deflateBound(&stream, input.size()) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool complete = last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0);
  if (!complete) return make_error("compression failed");
  output.resize(output.size() - stream.avail_out);
  return {};
}

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) {
  return libdeflate_crc32(crc, data.data(), data.size());
}

std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
  return static_cast<std::uint32_t>(::crc32_combine(first, second, static_cast<z_off_t>(second_length)));
}

}  // namespace rirederud::project::zip
