/*
 * Encodes the ZIP records that the archive writer emits: local headers, data descriptors, central
 * directory headers and end records, each appended to a string in little-endian order by the put
 * helpers. Each entry's time is written twice: as an MS-DOS date and time clamped to 1980 through
 * 2107, and as an extended timestamp field holding Unix seconds. An entry marked zip64_sizes gets
 * zip64 fields in its local header and 64-bit descriptor sizes. Central headers and end records
 * switch to zip64 only for values that reach the 32-bit or 16-bit maximum.
 */
#include "project/zip/format.h"

#include <algorithm>

#include "core/utf8.h"

namespace rirederud::project::zip {
namespace {

using namespace zip_layout;

constexpr std::uint16_t version_plain = 20;
constexpr std::uint16_t version_zip64 = 45;
// High byte 3 marks a Unix host in the made-by field, so readers take permission bits from the
// external attributes.
constexpr std::uint16_t made_by_unix = (3 << 8) | version_plain;

constexpr std::uint32_t type_mask = 0170000;
constexpr std::uint32_t type_directory = 0040000;
constexpr std::uint32_t owner_write = 0200;

// Low byte first, the order in which every ZIP field is stored.
void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value & max_u32));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::uint32_t clamp32(std::uint64_t value) {
  // A field at its maximum tells readers to find the value in the zip64 extra field.
  return value >= max_u32 ? max_u32 : static_cast<std::uint32_t>(value);
}

std::string timestamp_extra(std::int64_t modified) {
  std::string extra;
  put16(extra, timestamp_extra_id);
  // Size 5: one flag byte, where 1 says only a modification time follows, then four bytes of
  // seconds clamped to 0 through the 32-bit maximum.
  put16(extra, 5);
  extra.push_back(1);
  put32(extra, static_cast<std::uint32_t>(std::clamp<std::int64_t>(modified, 0, max_u32)));
  return extra;
}

bool is_directory(const EntryInfo& entry) { return (entry.mode & type_mask) == type_directory; }

std::uint16_t version_needed(const EntryInfo& entry) {
  return entry.zip64_sizes ? version_zip64 : version_plain;
}

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Shifts the epoch to 0000-03-01 so each year ends with February; example: days 0 gives era 4,
  // day of era 135080, year of era 369, day of year 306 and shifted month 10, hence month 1, day 1
  // and year 369 + 1600 + 1 = 1970.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

DosDateTime dos_date_time(std::int64_t unix_seconds) {
  constexpr std::int64_t earliest = 315532800;  // 1980-01-01T00:00:00Z
  constexpr std::int64_t latest = 4354819198;   // 2107-12-31T23:59:58Z
  const std::int64_t seconds = std::clamp(unix_seconds, earliest, latest);
  const std::int64_t days = seconds / 86400;
  const std::int64_t second_of_day = seconds % 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  DosDateTime result;
  // Hours go in bits 11 and up, minutes in bits 5 to 10 and halved seconds in bits 0 to 4, so odd
  // seconds round down.
  result.time = static_cast<std::uint16_t>((second_of_day / 3600) << 11 | ((second_of_day / 60) % 60) << 5 |
                                           (second_of_day % 60) / 2);
  // Example: 315532800 seconds gives day 3652 and second 0, so 1980-01-01 encodes as date (0 << 9)
  // | (1 << 5) | 1 = 33 and time 0.
  result.date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
  return result;
}

std::uint32_t external_attributes(std::uint32_t mode) {
  // The Unix mode goes in the high 16 bits; the low byte holds MS-DOS attributes, 0x10 for a
  // directory and 0x01 read-only when the owner has no write bit.
  std::uint32_t attributes = (mode & 0xFFFF) << 16;
  if ((mode & type_mask) == type_directory) attributes |= 0x10;
  if ((mode & owner_write) == 0) attributes |= 0x01;
  return attributes;
}

bool needs_utf8_flag(std::string_view name) {
  // Invalid UTF-8 stays unflagged; a valid name is flagged only when it has a control byte, a
  // backslash or a byte above 0x7D, so "café" is flagged and "src/main.c" is not.
  if (!is_valid_utf8(name)) return false;
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte > 0x7D || byte == '\\';
  });
}

std::uint16_t general_purpose_flags(const EntryInfo& entry) {
  std::uint16_t flags = 0;
  // Directories carry no data descriptor, matching add_directory, which emits none.
  if (!is_directory(entry)) flags |= flag_data_descriptor;
  if (needs_utf8_flag(entry.name)) flags |= flag_utf8;
  return flags;
}

void append_local_header(std::string& out, const EntryInfo& entry) {
  std::string extra;
  // The zip64 field reserves two zero 64-bit sizes, to which the maximum size fields below refer.
  if (entry.zip64_sizes) {
    put16(extra, zip64_extra_id);
    put16(extra, 16);
    put64(extra, 0);
    put64(extra, 0);
  }
  extra += timestamp_extra(entry.modified);
  const DosDateTime when = dos_date_time(entry.modified);
  // CRC and sizes are still unknown here and follow in the data descriptor; with zip64 the size
  // fields hold the maximum instead of 0.
  const std::uint32_t unknown_size = entry.zip64_sizes ? max_u32 : 0;
  put32(out, local_header_signature);
  put16(out, version_needed(entry));
  put16(out, general_purpose_flags(entry));
  put16(out, entry.method);
  put16(out, when.time);
  put16(out, when.date);
  put32(out, 0);
  put32(out, unknown_size);
  put32(out, unknown_size);
  put16(out, static_cast<std::uint16_t>(entry.name.size()));
  put16(out, static_cast<std::uint16_t>(extra.size()));
  out += entry.name;
  out += extra;
}

void append_data_descriptor(std::string& out, const EntryInfo& entry, const EntryTotals& totals) {
  put32(out, data_descriptor_signature);
  put32(out, totals.crc32);
  // The descriptor's size width follows zip64_sizes, the same flag that shaped the local header.
  if (entry.zip64_sizes) {
    put64(out, totals.compressed_size);
    put64(out, totals.uncompressed_size);
  } else {
    put32(out, static_cast<std::uint32_t>(totals.compressed_size));
    put32(out, static_cast<std::uint32_t>(totals.uncompressed_size));
  }
}

void append_central_header(std::string& out, const EntryInfo& entry, const EntryTotals& totals) {
  std::string zip64;
  // Zip64 values go in this fixed order, and only for fields clamped below; example: 5 GiB
  // uncompressed, 3 GiB compressed at offset 100 adds just the uncompressed size, 8 bytes.
  if (totals.uncompressed_size >= max_u32) put64(zip64, totals.uncompressed_size);
  if (totals.compressed_size >= max_u32) put64(zip64, totals.compressed_size);
  if (totals.local_header_offset >= max_u32) put64(zip64, totals.local_header_offset);
  std::string extra;
  if (!zip64.empty()) {
    put16(extra, zip64_extra_id);
    put16(extra, static_cast<std::uint16_t>(zip64.size()));
    extra += zip64;
  }
  extra += timestamp_extra(entry.modified);
  // An entry declared zip64 keeps version 45 even when none of its values needed the extra field.
  const bool uses_zip64 = entry.zip64_sizes || !zip64.empty();
  const DosDateTime when = dos_date_time(entry.modified);
  put32(out, central_header_signature);
  put16(out, made_by_unix);
  put16(out, uses_zip64 ? version_zip64 : version_plain);
  put16(out, general_purpose_flags(entry));
  put16(out, entry.method);
  put16(out, when.time);
  put16(out, when.date);
  put32(out, totals.crc32);
  put32(out, clamp32(totals.compressed_size));
  put32(out, clamp32(totals.uncompressed_size));
  put16(out, static_cast<std::uint16_t>(entry.name.size()));
  put16(out, static_cast<std::uint16_t>(extra.size()));
  // File comment length, starting disk number and internal attributes, all zero.
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put32(out, external_attributes(entry.mode));
  put32(out, clamp32(totals.local_header_offset));
  out += entry.name;
  out += extra;
}

void append_end_records(std::string& out, std::uint64_t entry_count, std::uint64_t central_offset,
                        std::uint64_t central_size) {
  // Zip64 end records are added once the entry count reaches the 16-bit maximum or the central
  // directory's offset or size reaches the 32-bit maximum.
  const bool needs_zip64 = entry_count >= max_u16 || central_offset >= max_u32 || central_size >= max_u32;
  if (needs_zip64) {
    // The zip64 end record begins right after the central directory, and the locator points there.
    const std::uint64_t zip64_end_offset = central_offset + central_size;
    put32(out, zip64_end_signature);
    // 44 counts the record's bytes after this size field.
    put64(out, 44);
    put16(out, made_by_unix);
    put16(out, version_zip64);
    put32(out, 0);
    put32(out, 0);
    put64(out, entry_count);
    put64(out, entry_count);
    put64(out, central_size);
    put64(out, central_offset);
    // Locator: the zip64 end record is on disk 0 at the given offset, out of 1 disk in total.
    put32(out, zip64_locator_signature);
    put32(out, 0);
    put64(out, zip64_end_offset);
    put32(out, 1);
  }
  // The classic record keeps clamped values, whose maximums send readers to the zip64 record.
  const auto count16 = static_cast<std::uint16_t>(entry_count >= max_u16 ? max_u16 : entry_count);
  put32(out, end_signature);
  put16(out, 0);
  put16(out, 0);
  put16(out, count16);
  put16(out, count16);
  put32(out, clamp32(central_size));
  put32(out, clamp32(central_offset));
  put16(out, 0);
}

}  // namespace rirederud::project::zip
