/*
 * Unpacks a zip archive held in memory by finding the end record, walking the central directory it
 * points to, and following each entry's offset back to its local header to reach the data. Every
 * count, offset and size read from the archive is checked against the bytes actually present
 * before use, and the inflated total is capped by the limits. Any bad entry fails the whole read,
 * so the caller gets either every entry or none.
 */
#include "devservice/platform/zip_reader.h"

#include <zlib.h>

#include <cstdint>
#include <limits>

#include "core/zip_layout.h"

namespace rirederud::devservice {

namespace {

using namespace zip_layout;

// Scans backwards from the last offset where a whole end record fits, down to the farthest the
// archive comment can push it, so the match nearest the end wins. An archive shorter than one end
// record fails at once.
Result<std::size_t> find_end_of_directory(std::string_view archive) {
  if (archive.size() < end_record::size) return make_error("too short for a zip archive");
  // lowest stays 0 for archives smaller than a record plus the largest comment, so the subtraction
  // cannot wrap around.
  std::size_t lowest = archive.size() > end_record::size + max_comment_size
                           ? archive.size() - end_record::size - max_comment_size
                           : 0;
  for (std::size_t at = archive.size() - end_record::size + 1; at-- > lowest;) {
    if (read_u32(archive, at) == end_signature) return at;
  }
  return make_error("no end of central directory record");
}

// Inflates into a buffer of exactly the declared size; the result must be a complete stream that
// fills it to the byte.
Result<std::string> inflate_raw(std::string_view compressed, std::size_t expected_size) {
  std::string output(expected_size, '\0');
  z_stream stream{};
  // A negative window size asks zlib for raw deflate data with no zlib header, which is how zip
  // entries store it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return make_error("cannot start inflating");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  int status = inflate(&stream, Z_FINISH);
  std::size_t produced = stream.total_out;
  // A stream that still wants room after the declared size lies about its size.
  if (status == Z_BUF_ERROR && stream.avail_out == 0) {
    // One spare byte separates a stream that only still needs to reach its end marker, which ends
    // with Z_STREAM_END and writes nothing, from one with more data, which writes the byte and
    // pushes total_out past the declared size. It also serves a declared size of zero, whose
    // buffer has no room from the start.
    unsigned char probe = 0;
    stream.next_out = &probe;
    stream.avail_out = 1;
    status = inflate(&stream, Z_FINISH);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return make_error("corrupt deflate data");
  // produced is read before the probe, so both a short stream and one that wrote into the probe
  // byte are rejected.
  if (produced != expected_size || stream.total_out != expected_size)
    return make_error("entry size does not match its header");
  return output;
}

}  // namespace

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  // Any name whose second character is a colon is refused. This catches drive forms such as "C:x",
  // and also names like "a:b".
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t start = 0;
  // Using <= means the segment after the final slash is checked too. For "a/.." the segments are
  // "a" and "..", so the name is refused. For "a/" they are "a" and an empty segment, so it
  // passes.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

Result<std::vector<ZipEntry>> read_zip(std::string_view archive, const ZipLimits& limits) {
  auto end_found = find_end_of_directory(archive);
  if (!end_found) return end_found.error();
  std::size_t end = *end_found;
  std::size_t entry_count = read_u16(archive, end + end_record::entry_count);
  std::size_t directory_size = read_u32(archive, end + end_record::directory_size);
  std::size_t directory_offset = read_u32(archive, end + end_record::directory_offset);
  // A count or offset holding its field's largest value marks a zip64 archive whose real values
  // are stored elsewhere, so the archive is refused rather than misread.
  if (entry_count == max_u16 || directory_offset == max_u32)
    return make_error("zip64 archives are not accepted");
  if (entry_count > limits.max_entries) return make_error("too many entries in the archive");
  // Written to avoid overflow: the directory must start and end at or before the end record. This
  // also keeps every later `end - at` from wrapping.
  if (directory_offset > end || directory_size > end - directory_offset)
    return make_error("central directory lies outside the archive");

  std::vector<ZipEntry> entries;
  std::size_t total_bytes = 0;
  std::size_t at = directory_offset;
  for (std::size_t index = 0; index < entry_count; ++index) {
    // at never passes end, because each record's full size is checked before at moves past it.
    if (end - at < central_header::size || read_u32(archive, at) != central_header_signature) {
      return make_error("corrupt central directory");
    }
    std::uint16_t flags = read_u16(archive, at + central_header::flags);
    std::uint16_t method = read_u16(archive, at + central_header::method);
    std::uint32_t crc = read_u32(archive, at + central_header::crc32);
    std::size_t compressed_size = read_u32(archive, at + central_header::compressed_size);
    std::size_t size = read_u32(archive, at + central_header::uncompressed_size);
    std::size_t name_length = read_u16(archive, at + central_header::name_length);
    std::size_t extra_length = read_u16(archive, at + central_header::extra_length);
    std::size_t comment_length = read_u16(archive, at + central_header::comment_length);
    std::size_t local_offset = read_u32(archive, at + central_header::local_header_offset);
    std::size_t record_size = central_header::size + name_length + extra_length + comment_length;
    if (end - at < record_size) return make_error("corrupt central directory");
    std::string name(archive.substr(at + central_header::size, name_length));
    at += record_size;

    if (!is_safe_entry_name(name)) return make_error("unsafe entry name in archive: " + name);
    if ((flags & flag_encrypted) != 0) return make_error("encrypted entries are not accepted: " + name);
    if (method != method_stored && method != method_deflated)
      return make_error("unsupported compression method in " + name);
    // The comparison uses subtraction so the sum cannot overflow, and total_bytes never exceeds
    // the limit. The declared size bounds the real content because the stored-size check and
    // inflate_raw both reject any mismatch.
    if (size > limits.max_total_bytes - total_bytes)
      return make_error("archive expands beyond the size limit");
    total_bytes += size;

    if (local_offset > archive.size() || archive.size() - local_offset < local_header::size ||
        read_u32(archive, local_offset) != local_header_signature) {
      return make_error("corrupt local header of " + name);
    }
    // The data starts after the local header's own name and extra fields, whose lengths may differ
    // from those in the central record.
    std::size_t data_offset = local_offset + local_header::size +
                              read_u16(archive, local_offset + local_header::name_length) +
                              read_u16(archive, local_offset + local_header::extra_length);
    if (data_offset > archive.size() || archive.size() - data_offset < compressed_size) {
      return make_error("truncated data of " + name);
    }
    std::string_view data = archive.substr(data_offset, compressed_size);

    ZipEntry entry;
    // name cannot be empty here, since is_safe_entry_name refused empty names, so back() is valid.
    entry.is_directory = name.back() == '/';
    entry.name = std::move(name);
    if (method == method_stored) {
      if (compressed_size != size) return make_error("entry size does not match its header: " + entry.name);
      entry.content = std::string(data);
    } else {
      auto inflated = inflate_raw(data, size);
      if (!inflated) return with_context(entry.name, inflated.error());
      entry.content = std::move(*inflated);
    }
    // The CRC-32 is computed over the inflated content and must equal the central record's value.
    auto actual_crc = crc32(0L, reinterpret_cast<const Bytef*>(entry.content.data()),
                            static_cast<uInt>(entry.content.size()));
    if (actual_crc != crc) return make_error("checksum mismatch in " + entry.name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace rirederud::devservice
