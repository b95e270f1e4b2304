#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/zip_layout.h"

// Byte layout of the records of a ZIP archive. Every function appends one
// little-endian record to `out`; nothing here does I/O.
namespace rirederud::project::zip {

using zip_layout::max_u16;
using zip_layout::max_u32;
using zip_layout::method_deflated;
using zip_layout::method_stored;

// What the local and central headers of one entry have in common.
struct EntryInfo {
  std::string name;
  std::uint16_t method = method_stored;
  // st_mode of the entry: type and permission bits.
  std::uint32_t mode = 0;
  // Seconds since the Unix epoch.
  std::int64_t modified = 0;
  // Entries that may hold 4 GiB or more carry Zip64 size fields from their
  // local header on, since the sizes are written only after the data.
  bool zip64_sizes = false;
};

// Files at least this large carry Zip64 sizes. The margin below 4 GiB covers
// Deflate's growth on incompressible data.
inline constexpr std::uint64_t zip64_size_threshold = 0xFE000000u;

// Whether the entry of a file of `file_size` bytes carries Zip64 size fields.
// It is decided before the data is written, from the size seen then.
constexpr bool needs_zip64_sizes(std::uint64_t file_size) { return file_size >= zip64_size_threshold; }

// What is known about an entry once its data has been written.
struct EntryTotals {
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

struct DosDateTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// The UTC calendar time in MS-DOS form, clamped to the range the form holds
// (1980-01-01 to 2107-12-31).
DosDateTime dos_date_time(std::int64_t unix_seconds);

// Unix type and permission bits in the upper half; the MS-DOS directory and
// read-only bits in the low byte.
std::uint32_t external_attributes(std::uint32_t mode);

// A name is marked as UTF-8 when it is valid UTF-8 and holds a character
// outside the range that every code page agrees on, or a backslash.
bool needs_utf8_flag(std::string_view name);

// Entries with data use a trailing data descriptor (flag bit 3); directories
// carry none.
std::uint16_t general_purpose_flags(const EntryInfo& entry);

void append_local_header(std::string& out, const EntryInfo& entry);
void append_data_descriptor(std::string& out, const EntryInfo& entry, const EntryTotals& totals);
void append_central_header(std::string& out, const EntryInfo& entry, const EntryTotals& totals);
// The Zip64 end records when needed, then the classic end record.
void append_end_records(std::string& out, std::uint64_t entry_count, std::uint64_t central_offset,
                        std::uint64_t central_size);

}  // namespace rirederud::project::zip
