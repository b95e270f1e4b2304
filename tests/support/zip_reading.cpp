/*
 * Reads ZIP archives back for test assertions, record by record as they lie in the bytes. It finds
 * the last end record, switches to the zip64 end record when a zip64 locator sits just before it,
 * then walks each central header and the local header that header points to. Independent readers
 * (python3's zipfile and unzip) run through popen and yield nothing when the program is missing.
 * Malformed records are reported with ADD_FAILURE, and the parser then returns std::nullopt.
 */
#include "support/zip_reading.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/zip_layout.h"

namespace rirederud::testing::zip {
namespace {

using namespace zip_layout;

// The four bytes of a signature as they appear in the archive.
std::string signature(std::uint32_t value) {
  std::string bytes;
  // Little-endian order: 0x11223344 yields the bytes 44 33 22 11.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  // Same quoting as the shell expects: an embedded ' becomes '\'' inside the surrounding quotes.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool have_program(const std::string& name) {
  // command -v exits 0 only when the shell can find the name.
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Captured {
  std::string out;
  int status = -1;
};

// status stays -1 when popen fails or the child did not exit normally; output already read is
// still returned.
Captured capture(const std::string& command) {
  Captured result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, count);
  const int status = ::pclose(pipe);
  // pclose returns a wait status, so the exit code is extracted with WEXITSTATUS.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Passed to python3 -c. testzip reads every member and returns the first one whose CRC mismatches;
// the mode column is the high 16 bits of the external attributes, printed in octal.
constexpr const char* python_reader = R"PY(
import sys, zipfile
try:
    with zipfile.ZipFile(sys.argv[1]) as archive:
        bad = archive.testzip()
        if bad is not None:
            print("bad crc: " + bad)
        for info in archive.infolist():
            data = archive.read(info)
            shown = data.hex() if len(data) <= 256 else "-"
            print("%s\t%o\t%d\t%s" % (info.filename, info.external_attr >> 16, info.file_size, shown))
except Exception as error:
    print("error: %s" % error)
)PY";

}  // namespace

std::optional<ParsedArchive> parse_archive(const std::string& bytes) {
  // rfind picks the last occurrence of the signature; the fixed part of the record must fit before
  // the end of the bytes.
  const std::size_t end = bytes.rfind(signature(end_signature));
  if (end == std::string::npos || end + end_record::size > bytes.size()) {
    ADD_FAILURE() << "no end record";
    return std::nullopt;
  }
  ParsedArchive archive;
  // The end record carries a 2-byte entry count and a 4-byte directory offset; the zip64 branch
  // below widens both to 8 bytes.
  std::uint64_t count = read_field(bytes, end + end_record::entry_count, 2);
  std::uint64_t offset = read_field(bytes, end + end_record::directory_offset, 4);
  // The zip64 locator occupies exactly the bytes before the end record; its 8-byte field gives the
  // offset of the zip64 end record.
  if (end >= zip64_locator::size &&
      bytes.compare(end - zip64_locator::size, 4, signature(zip64_locator_signature)) == 0) {
    archive.has_zip64_end = true;
    const std::uint64_t record =
        read_field(bytes, end - zip64_locator::size + zip64_locator::zip64_end_offset, 8);
    count = read_field(bytes, record + zip64_end::entry_count, 8);
    offset = read_field(bytes, record + zip64_end::directory_offset, 8);
  }
  // Central headers lie back to back from the directory offset; each iteration advances offset
  // past one of them.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (bytes.compare(offset, 4, signature(central_header_signature)) != 0) {
      ADD_FAILURE() << "no central header at " << offset;
      return std::nullopt;
    }
    HeaderFields entry;
    entry.version_made_by =
        static_cast<std::uint16_t>(read_field(bytes, offset + central_header::version_made_by, 2));
    entry.version_needed =
        static_cast<std::uint16_t>(read_field(bytes, offset + central_header::version_needed, 2));
    entry.flags = static_cast<std::uint16_t>(read_field(bytes, offset + central_header::flags, 2));
    entry.method = static_cast<std::uint16_t>(read_field(bytes, offset + central_header::method, 2));
    entry.dos_time = static_cast<std::uint16_t>(read_field(bytes, offset + central_header::dos_time, 2));
    entry.dos_date = static_cast<std::uint16_t>(read_field(bytes, offset + central_header::dos_date, 2));
    entry.crc32 = static_cast<std::uint32_t>(read_field(bytes, offset + central_header::crc32, 4));
    entry.compressed_size = read_field(bytes, offset + central_header::compressed_size, 4);
    entry.uncompressed_size = read_field(bytes, offset + central_header::uncompressed_size, 4);
    const std::size_t name_length = read_field(bytes, offset + central_header::name_length, 2);
    const std::size_t extra_length = read_field(bytes, offset + central_header::extra_length, 2);
    const std::size_t comment_length = read_field(bytes, offset + central_header::comment_length, 2);
    entry.external_attributes =
        static_cast<std::uint32_t>(read_field(bytes, offset + central_header::external_attributes, 4));
    entry.local_header_offset = read_field(bytes, offset + central_header::local_header_offset, 4);
    entry.name = bytes.substr(offset + central_header::size, name_length);
    entry.extra = bytes.substr(offset + central_header::size + name_length, extra_length);
    // The zip64 extra holds 8-byte values only for fields saturated at max_u32, in the order
    // uncompressed size, compressed size, local offset, after a 4-byte header. If both sizes are
    // saturated, uncompressed is read at 4 and compressed at 12; if only the offset is, it is read
    // at 4.
    if (entry.extra.size() >= 4 && read_field(entry.extra, 0, 2) == zip64_extra_id) {
      std::size_t at = 4;
      for (std::uint64_t* field :
           {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset}) {
        if (*field == max_u32) {
          *field = read_field(entry.extra, at, 8);
          at += 8;
        }
      }
    }
    // The next header follows the fixed part and the name, extra and comment that trail it.
    offset += central_header::size + name_length + extra_length + comment_length;

    // Uses the offset after any zip64 correction above.
    const std::uint64_t local_at = entry.local_header_offset;
    if (bytes.compare(local_at, 4, signature(local_header_signature)) != 0) {
      ADD_FAILURE() << "no local header for " << entry.name;
      return std::nullopt;
    }
    // Local headers have no version_made_by, external attributes or offset, so those fields stay
    // 0. Local sizes are stored raw, with no zip64 extra applied.
    HeaderFields local;
    local.version_needed =
        static_cast<std::uint16_t>(read_field(bytes, local_at + local_header::version_needed, 2));
    local.flags = static_cast<std::uint16_t>(read_field(bytes, local_at + local_header::flags, 2));
    local.method = static_cast<std::uint16_t>(read_field(bytes, local_at + local_header::method, 2));
    local.dos_time = static_cast<std::uint16_t>(read_field(bytes, local_at + local_header::dos_time, 2));
    local.dos_date = static_cast<std::uint16_t>(read_field(bytes, local_at + local_header::dos_date, 2));
    local.crc32 = static_cast<std::uint32_t>(read_field(bytes, local_at + local_header::crc32, 4));
    local.compressed_size = read_field(bytes, local_at + local_header::compressed_size, 4);
    local.uncompressed_size = read_field(bytes, local_at + local_header::uncompressed_size, 4);
    const std::size_t local_name_length = read_field(bytes, local_at + local_header::name_length, 2);
    const std::size_t local_extra_length = read_field(bytes, local_at + local_header::extra_length, 2);
    local.name = bytes.substr(local_at + local_header::size, local_name_length);
    local.extra = bytes.substr(local_at + local_header::size + local_name_length, local_extra_length);
    // Both vectors grow together, so local[i] belongs to central[i].
    archive.local.push_back(local);
    archive.central.push_back(entry);
  }
  return archive;
}

std::vector<std::string> entry_names(const ParsedArchive& archive) {
  std::vector<std::string> names;
  for (const HeaderFields& entry : archive.central) names.push_back(entry.name);
  return names;
}

std::string timestamp_extra(std::uint32_t seconds) {
  // A fixed five-byte prefix, then the seconds little-endian: 0x01020304 appends 04 03 02 01.
  std::string extra("\x55\x54\x05\x00\x01", 5);
  for (int i = 0; i < 4; ++i) extra.push_back(static_cast<char>((seconds >> (8 * i)) & 0xFF));
  return extra;
}

std::optional<std::string> python_listing(const std::filesystem::path& archive) {
  if (!have_program("python3")) return std::nullopt;
  // Only the captured text is returned; a Python failure shows up in it as an "error: ..." line.
  return capture("python3 -c " + shell_quote(python_reader) + " " + shell_quote(archive.string())).out;
}

std::optional<int> unzip_test(const std::filesystem::path& archive) {
  if (!have_program("unzip")) return std::nullopt;
  // stderr is folded into the pipe so unzip's messages stay out of the test log; only the exit
  // status is returned.
  return capture("unzip -tqq " + shell_quote(archive.string()) + " 2>&1").status;
}

std::string hex(const std::string& bytes) {
  // Two lowercase digits per byte, high nibble first: "\x1f" gives "1f". The unsigned char keeps
  // bytes of 0x80 and above from indexing negatively.
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0xF]);
  }
  return text;
}

}  // namespace rirederud::testing::zip
