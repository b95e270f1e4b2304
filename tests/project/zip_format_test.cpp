/*
 * Checks the ZIP record builders byte by byte: DOS date and time conversion, external attribute
 * bits, the rule for the UTF-8 name flag, local and central headers, data descriptors, Zip64 extra
 * fields and end records. Each test builds a record into a string and reads fields back at their
 * ZIP offsets with the little-endian helpers below, then compares them with hand-written values.
 * file_entry supplies a deflated regular file with a fixed time, so expected headers can be
 * written out literally.
 */
#include <gtest/gtest.h>

#include <string>

#include "project/zip/format.h"
#include "support/zip_reading.h"

namespace rirederud::project::zip {
namespace {

using testing::zip::timestamp_extra;

// Assembles four bytes little-endian, last byte first, so the bytes 50 4B 01 02 read as
// 0x02014b50. std::string::at throws if the record is shorter than at + 4, so a truncated header
// fails the test instead of reading past the end.
std::uint32_t read32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// Works like read32 with two bytes, low byte first, so 14 00 reads as 20.
std::uint16_t read16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                    static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

// The DOS date packs the year counted from 1980 from bit 9, the month from bit 5 and the day in
// the low bits. The time packs hours from bit 11, minutes from bit 5 and seconds halved, so an odd
// second rounds down. Times outside the range the fields can hold are pinned to the first or last
// value they can express.
TEST(ZipFormat, DosDateTimeIsUtcAndClamped) {
  struct Case {
    std::int64_t seconds;
    std::uint16_t date;
    std::uint16_t time;
  };
  const Case cases[] = {
      {1714564800, (44 << 9) | (5 << 5) | 1, 12 << 11},                     // 2024-05-01T12:00:00Z
      {1714564801, (44 << 9) | (5 << 5) | 1, 12 << 11},                     // odd seconds round down
      {951868799, (20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29},  // 2000-02-29T23:59:59Z
      {315532800, (0 << 9) | (1 << 5) | 1, 0},                              // the earliest DOS time
      {0, (0 << 9) | (1 << 5) | 1, 0},                                      // before 1980: clamped
      {-86400, (0 << 9) | (1 << 5) | 1, 0},
      {5000000000, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},  // after 2107: clamped
  };
  for (const Case& c : cases) {
    const DosDateTime result = dos_date_time(c.seconds);
    EXPECT_EQ(result.date, c.date) << c.seconds;
    EXPECT_EQ(result.time, c.time) << c.seconds;
  }
}

// The Unix mode goes in the high 16 bits. In these cases 0x01 is added when the mode has no write
// bit and 0x10 for a directory, and neither is added for a setuid file or a symbolic link.
TEST(ZipFormat, ExternalAttributesCarryUnixModeAndDosBits) {
  struct Case {
    std::uint32_t mode;
    std::uint32_t attributes;
  };
  const Case cases[] = {
      {0100644, 0100644u << 16},
      {0100444, 0100444u << 16 | 0x01},
      {0104755, 0104755u << 16},
      {0040755, 0040755u << 16 | 0x10},
      {0041555, 0041555u << 16 | 0x10 | 0x01},  // sticky, read-only
                                                // directory
      {0120777, 0120777u << 16},
  };
  for (const Case& c : cases) EXPECT_EQ(external_attributes(c.mode), c.attributes) << std::oct << c.mode;
}

// Letters, digits, slashes and braces leave the flag clear. Tilde, backslash, tab and well-formed
// multi-byte UTF-8 set it. Byte sequences that are not valid UTF-8 leave it clear as well.
TEST(ZipFormat, Utf8FlagRule) {
  struct Case {
    std::string name;
    bool flagged;
  };
  const Case cases[] = {
      {"fn/plain-name_1.txt", false}, {"fn/{braces}", false}, {"fn/tilde~", true},  // above 0x7d
      {"fn/back\\slash", true},       {"fn/tab\there", true}, {"fn/\xc3\xbcn\xc3\xaf.txt", true},
      {"fn/\xf0\x9f\x93\xa6", true},  {"fn/\xff.bin", false},  // not UTF-8
      {"fn/\xc0\xaf", false},                                  // overlong
      {"fn/\xed\xa0\x80", false},                              // surrogate
      {"fn/\xe2\x82", false},                                  // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(needs_utf8_flag(c.name), c.flagged) << c.name;
}

// A deflated regular file with mode 0640, carrying the timestamp of the first DOS case so its date
// and time fields are known.
EntryInfo file_entry(std::string name) {
  EntryInfo entry;
  entry.name = std::move(name);
  entry.method = method_deflated;
  entry.mode = 0100640;
  entry.modified = 1714564800;
  return entry;
}

// The first ten bytes hold the signature, version needed 20, general flags 0x0008 (sizes follow in
// a data descriptor) and method 8. Time and date follow at 10 and 12.
TEST(ZipFormat, LocalHeaderOfFileDefersSizesToDescriptor) {
  std::string out;
  append_local_header(out, file_entry("fn/a.txt"));
  const std::string expected_head("PK\x03\x04\x14\x00\x08\x00\x08\x00", 10);
  EXPECT_EQ(out.substr(0, 10), expected_head);
  EXPECT_EQ(read16(out, 10), 12 << 11);
  EXPECT_EQ(read16(out, 12), (44 << 9) | (5 << 5) | 1);
  // With flag bit 3 set, the CRC and both sizes are zero here, because they are known only after
  // the data has been compressed.
  EXPECT_EQ(out.substr(14, 12), std::string(12, '\0'));  // CRC and sizes
  // The name length is 8 for "fn/a.txt", and the extra length is 9, the length of what
  // timestamp_extra returns.
  EXPECT_EQ(read16(out, 26), 8);
  EXPECT_EQ(read16(out, 28), 9);
  EXPECT_EQ(out.substr(30), "fn/a.txt" + timestamp_extra(1714564800));

  std::string descriptor;
  // The totals are, in order, CRC, compressed size, uncompressed size and local header offset. The
  // descriptor writes the first three little-endian, so 100 becomes 64 00 00 00 and 250 becomes FA
  // 00 00 00, and the offset is not written.
  EntryTotals totals{0xCAFEBABE, 100, 250, 0};
  append_data_descriptor(descriptor, file_entry("fn/a.txt"), totals);
  EXPECT_EQ(descriptor, std::string("PK\x07\x08\xBE\xBA\xFE\xCA\x64\x00\x00\x00\xFA\x00\x00\x00", 16));
}

// A directory entry has no method set. It is written stored with flags 0, so no descriptor follows
// it.
TEST(ZipFormat, DirectoryHeadersAreStoredWithoutDescriptor) {
  EntryInfo entry;
  entry.name = "fn/dir/";
  entry.mode = 040755;
  entry.modified = 1714564800;
  std::string local;
  append_local_header(local, entry);
  EXPECT_EQ(read16(local, 6), 0);  // flags
  EXPECT_EQ(read16(local, 8), 0);  // method

  std::string central;
  append_central_header(central, entry, EntryTotals{0, 0, 0, 1234});
  // Central header layout: signature at 0, version made by 0x0314 at 4 (Unix in the high byte, 20
  // in the low), version needed at 6, flags at 8, external attributes at 38, local header offset
  // at 42 and the name at 46.
  EXPECT_EQ(read32(central, 0), 0x02014b50u);
  EXPECT_EQ(read16(central, 4), 0x0314);
  EXPECT_EQ(read16(central, 6), 20);
  EXPECT_EQ(read16(central, 8), 0);
  EXPECT_EQ(read32(central, 38), (040755u << 16) | 0x10);
  EXPECT_EQ(read32(central, 42), 1234u);
  EXPECT_EQ(central.substr(46), "fn/dir/" + timestamp_extra(1714564800));
}

// A time before 1970 is clamped to 0 in the timestamp extra field. 30 + 4 skips the fixed header
// and the four-byte name "fn/x".
TEST(ZipFormat, TimestampBeyond32BitsIsClamped) {
  EntryInfo entry = file_entry("fn/x");
  entry.modified = -5;
  std::string out;
  append_local_header(out, entry);
  EXPECT_EQ(out.substr(30 + 4), timestamp_extra(0));
}

// Only the offset exceeds 32 bits, so the central header writes 0xFFFFFFFF in its place and keeps
// the real sizes 10 and 20. The Zip64 extra (id 1, length 8) holds just the offset: 5'000'000'000
// is 0x12A05F200, giving low word 0x2A05F200 and then high word 1.
TEST(ZipFormat, Zip64FieldsOnlyWhereValuesOverflow) {
  EntryInfo small = file_entry("fn/late");
  std::string central;
  append_central_header(central, small, EntryTotals{1, 10, 20, 5'000'000'000});
  EXPECT_EQ(read16(central, 6), 45);
  EXPECT_EQ(read32(central, 20), 10u);
  EXPECT_EQ(read32(central, 24), 20u);
  EXPECT_EQ(read32(central, 42), 0xFFFFFFFFu);
  const std::string extra = central.substr(46 + small.name.size());
  EXPECT_EQ(extra.substr(0, 4), std::string("\x01\x00\x08\x00", 4));
  EXPECT_EQ(read32(extra, 4), static_cast<std::uint32_t>(5'000'000'000 & 0xFFFFFFFF));
  EXPECT_EQ(read32(extra, 8), 1u);

  // When zip64_sizes is set before the data is known, the local header raises version needed to
  // 45, writes 0xFFFFFFFF for both sizes and reserves a 16-byte Zip64 extra of zeros. The
  // descriptor grows from 16 to 24 bytes because each size takes eight bytes.
  EntryInfo big = file_entry("fn/big");
  big.zip64_sizes = true;
  std::string local;
  append_local_header(local, big);
  EXPECT_EQ(read16(local, 4), 45);
  EXPECT_EQ(read32(local, 18), 0xFFFFFFFFu);
  EXPECT_EQ(read32(local, 22), 0xFFFFFFFFu);
  EXPECT_EQ(local.substr(30 + big.name.size(), 20),
            std::string("\x01\x00\x10\x00", 4) + std::string(16, '\0'));
  std::string descriptor;
  append_data_descriptor(descriptor, big, EntryTotals{7, 4'400'000'000, 4'500'000'000, 0});
  EXPECT_EQ(descriptor.size(), 24u);
}

// What the sparse 4 GiB file of the tree test checks end to end, at the level
// of the records, so that it holds in every build: the size seen before the
// data decides the headers, with room below 4 GiB for Deflate's growth.
TEST(ZipFormat, Zip64DecisionFollowsTheFileSize) {
  // 2^32 + 4096, whose low word is 4096 and high word is 1.
  const std::uint64_t beyond_four_gibibytes = (std::uint64_t{1} << 32) + 4096;
  struct Case {
    std::uint64_t size;
    bool zip64;
  };
  for (const auto& [size, zip64] :
       {Case{0, false}, Case{zip64_size_threshold - 1, false}, Case{zip64_size_threshold, true},
        Case{max_u32, true}, Case{beyond_four_gibibytes, true}}) {
    // The local header and the descriptor follow the zip64_sizes flag alone, on both sides of
    // zip64_size_threshold.
    EXPECT_EQ(needs_zip64_sizes(size), zip64) << size;
    EntryInfo entry = file_entry("fn/huge.bin");
    entry.method = method_deflated;
    entry.zip64_sizes = needs_zip64_sizes(size);
    std::string local;
    append_local_header(local, entry);
    EXPECT_EQ(read16(local, 4), zip64 ? 45 : 20) << size;
    EXPECT_EQ(read32(local, 22), zip64 ? 0xFFFFFFFFu : 0u) << size;
    std::string descriptor;
    append_data_descriptor(descriptor, entry, EntryTotals{1, size, size, 0});
    EXPECT_EQ(descriptor.size(), zip64 ? 24u : 16u) << size;
  }
  // Stored blocks, where incompressible data ends up, add five bytes to each
  // 65535: the largest plain entry still fits in 32 bits once compressed.
  const std::uint64_t largest_plain = zip64_size_threshold - 1;
  EXPECT_LT(largest_plain + 5 * (largest_plain / 65535 + 1), max_u32);

  std::string central;
  EntryInfo huge = file_entry("fn/huge.bin");
  huge.zip64_sizes = needs_zip64_sizes(beyond_four_gibibytes);
  // The compressed size 4'000'000 fits in 32 bits but the uncompressed size does not. So only the
  // field at 24 reads 0xFFFFFFFF, and the eight-byte Zip64 extra holds the uncompressed size
  // alone: 4096, then 1.
  append_central_header(central, huge, EntryTotals{1, 4'000'000, beyond_four_gibibytes, 100});
  EXPECT_EQ(read16(central, 6), 45);
  EXPECT_EQ(read32(central, 24), 0xFFFFFFFFu);
  const std::string extra = central.substr(46 + huge.name.size());
  EXPECT_EQ(extra.substr(0, 4), std::string("\x01\x00\x08\x00", 4));
  EXPECT_EQ(read32(extra, 4), 4096u);
  EXPECT_EQ(read32(extra, 8), 1u);
}

TEST(ZipFormat, EndRecordsGainZip64OnlyWhenNeeded) {
  std::string plain;
  // The arguments are entry count, central directory offset and central directory size. The
  // 22-byte record holds the count 3 twice, the size 200 (C8 00 00 00), the offset 1000 (E8 03 00
  // 00) and a zero comment length.
  append_end_records(plain, 3, 1000, 200);
  EXPECT_EQ(plain, std::string("PK\x05\x06\0\0\0\0\x03\0\x03\0\xC8\0\0\0\xE8\x03\0\0\0\0", 22));

  std::string many;
  // 70000 entries do not fit in 16 bits. A 56-byte Zip64 end record and a 20-byte locator
  // therefore precede the 22-byte record, whose entry count reads 0xFFFF. The locator points at
  // 1000 + 200 = 1200, right after the central directory.
  append_end_records(many, 70000, 1000, 200);
  ASSERT_EQ(many.size(), 56u + 20u + 22u);
  EXPECT_EQ(read32(many, 0), 0x06064b50u);
  EXPECT_EQ(read32(many, 56), 0x07064b50u);
  EXPECT_EQ(read32(many, 64), 1200u);  // where the Zip64 end record starts
  EXPECT_EQ(read16(many, 76 + 8), 0xFFFF);
}

}  // namespace
}  // namespace rirederud::project::zip
