/*
 * Builds a zip archive in memory, byte by byte in little-endian order. Each entry's local header
 * and data go straight into the archive, while its central directory record is collected in a
 * separate string. After the last entry that directory is appended and closed by the end record,
 * whose offset field points back to where the directory starts. Entries are deflated with zlib
 * unless marked otherwise, and the CRC is always taken over the uncompressed content.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

#include "core/zip_layout.h"

namespace rirederud::devservice::testing {

namespace {

// Writes the low 16 bits, least significant byte first, and drops higher bits. For example,
// 0x12345 becomes the bytes 0x45 then 0x23.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// Negative window bits make zlib emit a bare deflate stream with no zlib header or trailer, which
// is the form zip entries carry. The buffer is sized by deflateBound so one Z_FINISH call
// completes the stream, then it is trimmed to total_out.
std::string raw_deflate(const std::string& input) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string output(deflateBound(&stream, static_cast<uLong>(input.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  deflate(&stream, Z_FINISH);
  output.resize(stream.total_out);
  deflateEnd(&stream);
  return output;
}

}  // namespace

std::string build_zip(const std::vector<ZipFixtureEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const auto& entry : entries) {
    const std::string data = entry.deflate ? raw_deflate(entry.content) : entry.content;
    const auto crc = static_cast<std::uint32_t>(crc32(
        0L, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size())));
    // The offset is taken before the local header is written, so the directory record can point
    // back to that header.
    const auto offset = static_cast<std::uint32_t>(archive.size());
    const std::uint32_t method = entry.deflate ? zip_layout::method_deflated : zip_layout::method_stored;

    put32(archive, zip_layout::local_header_signature);
    // Version 20 is needed to extract, followed by a zero flag word. The zero put32 after the
    // method fills both the time and the date fields.
    put16(archive, 20);
    put16(archive, 0);
    put16(archive, method);
    put32(archive, 0);
    put32(archive, crc);
    put32(archive, static_cast<std::uint32_t>(data.size()));
    put32(archive, static_cast<std::uint32_t>(entry.content.size()));
    // Name length, then a zero extra-field length, so the data follows the name directly.
    put16(archive, static_cast<std::uint32_t>(entry.name.size()));
    put16(archive, 0);
    archive += entry.name;
    archive += data;

    put32(directory, zip_layout::central_header_signature);
    // The directory record repeats the local fields after a made-by version. It then has zero
    // extra, comment, disk-number and attribute fields, and ends with the local header's offset.
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(data.size()));
    put32(directory, static_cast<std::uint32_t>(entry.content.size()));
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += entry.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  // The end record holds zero disk numbers and the entry count twice, for this disk and in total.
  // Then come the directory's size and offset and an empty comment. The counts are 16-bit fields,
  // so put16 keeps only the low 16 bits.
  put32(archive, zip_layout::end_signature);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

}  // namespace rirederud::devservice::testing
