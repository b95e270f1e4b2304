#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Where the fields of a ZIP archive's records sit: the signatures, the fixed
// sizes and the offsets within each record, written once for the archive
// writer and every reader (the development service's and the tests').
namespace rirederud::zip_layout {

inline constexpr std::uint32_t local_header_signature = 0x04034b50;
inline constexpr std::uint32_t data_descriptor_signature = 0x08074b50;
inline constexpr std::uint32_t central_header_signature = 0x02014b50;
inline constexpr std::uint32_t zip64_end_signature = 0x06064b50;
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
inline constexpr std::uint32_t end_signature = 0x06054b50;

inline constexpr std::uint16_t method_stored = 0;
inline constexpr std::uint16_t method_deflated = 8;

inline constexpr std::uint16_t flag_encrypted = 1 << 0;
inline constexpr std::uint16_t flag_data_descriptor = 1 << 3;
inline constexpr std::uint16_t flag_utf8 = 1 << 11;

inline constexpr std::uint16_t zip64_extra_id = 0x0001;
inline constexpr std::uint16_t timestamp_extra_id = 0x5455;
// A 32-bit or 16-bit field holding this says the value is in the Zip64 records.
inline constexpr std::uint32_t max_u32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t max_u16 = 0xFFFFu;
inline constexpr std::size_t max_comment_size = 0xFFFF;

namespace local_header {
inline constexpr std::size_t version_needed = 4;
inline constexpr std::size_t flags = 6;
inline constexpr std::size_t method = 8;
inline constexpr std::size_t dos_time = 10;
inline constexpr std::size_t dos_date = 12;
inline constexpr std::size_t crc32 = 14;
inline constexpr std::size_t compressed_size = 18;
inline constexpr std::size_t uncompressed_size = 22;
inline constexpr std::size_t name_length = 26;
inline constexpr std::size_t extra_length = 28;
inline constexpr std::size_t size = 30;
}  // namespace local_header

namespace central_header {
inline constexpr std::size_t version_made_by = 4;
inline constexpr std::size_t version_needed = 6;
inline constexpr std::size_t flags = 8;
inline constexpr std::size_t method = 10;
inline constexpr std::size_t dos_time = 12;
inline constexpr std::size_t dos_date = 14;
inline constexpr std::size_t crc32 = 16;
inline constexpr std::size_t compressed_size = 20;
inline constexpr std::size_t uncompressed_size = 24;
inline constexpr std::size_t name_length = 28;
inline constexpr std::size_t extra_length = 30;
inline constexpr std::size_t comment_length = 32;
inline constexpr std::size_t external_attributes = 38;
inline constexpr std::size_t local_header_offset = 42;
inline constexpr std::size_t size = 46;
}  // namespace central_header

namespace zip64_end {
inline constexpr std::size_t entry_count = 32;
inline constexpr std::size_t directory_offset = 48;
inline constexpr std::size_t size = 56;
}  // namespace zip64_end

namespace zip64_locator {
inline constexpr std::size_t zip64_end_offset = 8;
inline constexpr std::size_t size = 20;
}  // namespace zip64_locator

namespace end_record {
inline constexpr std::size_t entry_count = 10;
inline constexpr std::size_t directory_size = 12;
inline constexpr std::size_t directory_offset = 16;
inline constexpr std::size_t size = 22;
}  // namespace end_record

// The little-endian field of `width` bytes at `at`; the caller has checked
// that it lies inside `bytes`.
inline std::uint64_t read_field(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

inline std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(read_field(bytes, at, 2));
}

inline std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(read_field(bytes, at, 4));
}

}  // namespace rirederud::zip_layout
