#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Helpers for tests that read archives back: a small parser of the records as
// they lie in the file, and independent readers (Python's zipfile, unzip).
namespace rirederud::testing::zip {

struct HeaderFields {
  std::uint16_t version_made_by = 0;  // central headers only
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t external_attributes = 0;  // central headers only
  std::uint64_t local_header_offset = 0;  // central headers only
  std::string name;
  std::string extra;
};

struct ParsedArchive {
  std::vector<HeaderFields> central;
  std::vector<HeaderFields> local;
  bool has_zip64_end = false;
};

// Fails the current test (and returns nothing) on any malformed record.
std::optional<ParsedArchive> parse_archive(const std::string& bytes);

std::vector<std::string> entry_names(const ParsedArchive& archive);

// The extended-timestamp extra field for these seconds.
std::string timestamp_extra(std::uint32_t seconds);

// Python's zipfile's view of the archive after it checked every CRC: one line
// per entry "name<TAB>unix mode in octal<TAB>size<TAB>data", the data as hex
// for entries up to 256 bytes and as "-" otherwise; or the reader's error.
// Nothing when python3 is not available.
std::optional<std::string> python_listing(const std::filesystem::path& archive);

// The exit status of `unzip -tqq`; nothing when unzip is not available.
std::optional<int> unzip_test(const std::filesystem::path& archive);

std::string hex(const std::string& bytes);

}  // namespace rirederud::testing::zip
