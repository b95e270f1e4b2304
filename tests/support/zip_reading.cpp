#include "support/zip_reading.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace rirederud::testing::zip {
namespace {

std::uint64_t little_endian(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Captured {
  std::string out;
  int status = -1;
};

Captured capture(const std::string& command) {
  Captured result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, count);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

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

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::optional<ParsedArchive> parse_archive(const std::string& bytes) {
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > bytes.size()) {
    ADD_FAILURE() << "no end record";
    return std::nullopt;
  }
  ParsedArchive archive;
  std::uint64_t count = little_endian(bytes, end + 10, 2);
  std::uint64_t offset = little_endian(bytes, end + 16, 4);
  if (end >= 20 && bytes.compare(end - 20, 4, std::string("PK\x06\x07", 4)) == 0) {
    archive.has_zip64_end = true;
    const std::uint64_t record = little_endian(bytes, end - 12, 8);
    count = little_endian(bytes, record + 32, 8);
    offset = little_endian(bytes, record + 48, 8);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    if (bytes.compare(offset, 4, std::string("PK\x01\x02", 4)) != 0) {
      ADD_FAILURE() << "no central header at " << offset;
      return std::nullopt;
    }
    HeaderFields entry;
    entry.version_made_by = static_cast<std::uint16_t>(little_endian(bytes, offset + 4, 2));
    entry.version_needed = static_cast<std::uint16_t>(little_endian(bytes, offset + 6, 2));
    entry.flags = static_cast<std::uint16_t>(little_endian(bytes, offset + 8, 2));
    entry.method = static_cast<std::uint16_t>(little_endian(bytes, offset + 10, 2));
    entry.dos_time = static_cast<std::uint16_t>(little_endian(bytes, offset + 12, 2));
    entry.dos_date = static_cast<std::uint16_t>(little_endian(bytes, offset + 14, 2));
    entry.crc32 = static_cast<std::uint32_t>(little_endian(bytes, offset + 16, 4));
    entry.compressed_size = little_endian(bytes, offset + 20, 4);
    entry.uncompressed_size = little_endian(bytes, offset + 24, 4);
    const std::size_t name_length = little_endian(bytes, offset + 28, 2);
    const std::size_t extra_length = little_endian(bytes, offset + 30, 2);
    const std::size_t comment_length = little_endian(bytes, offset + 32, 2);
    entry.external_attributes = static_cast<std::uint32_t>(little_endian(bytes, offset + 38, 4));
    entry.local_header_offset = little_endian(bytes, offset + 42, 4);
    entry.name = bytes.substr(offset + 46, name_length);
    entry.extra = bytes.substr(offset + 46 + name_length, extra_length);
    if (entry.extra.size() >= 4 && little_endian(entry.extra, 0, 2) == 1) {
      std::size_t at = 4;
      for (std::uint64_t* field :
           {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset}) {
        if (*field == 0xFFFFFFFFu) {
          *field = little_endian(entry.extra, at, 8);
          at += 8;
        }
      }
    }
    offset += 46 + name_length + extra_length + comment_length;

    const std::uint64_t local_at = entry.local_header_offset;
    if (bytes.compare(local_at, 4, std::string("PK\x03\x04", 4)) != 0) {
      ADD_FAILURE() << "no local header for " << entry.name;
      return std::nullopt;
    }
    HeaderFields local;
    local.version_needed = static_cast<std::uint16_t>(little_endian(bytes, local_at + 4, 2));
    local.flags = static_cast<std::uint16_t>(little_endian(bytes, local_at + 6, 2));
    local.method = static_cast<std::uint16_t>(little_endian(bytes, local_at + 8, 2));
    local.dos_time = static_cast<std::uint16_t>(little_endian(bytes, local_at + 10, 2));
    local.dos_date = static_cast<std::uint16_t>(little_endian(bytes, local_at + 12, 2));
    local.crc32 = static_cast<std::uint32_t>(little_endian(bytes, local_at + 14, 4));
    local.compressed_size = little_endian(bytes, local_at + 18, 4);
    local.uncompressed_size = little_endian(bytes, local_at + 22, 4);
    const std::size_t local_name_length = little_endian(bytes, local_at + 26, 2);
    const std::size_t local_extra_length = little_endian(bytes, local_at + 28, 2);
    local.name = bytes.substr(local_at + 30, local_name_length);
    local.extra = bytes.substr(local_at + 30 + local_name_length, local_extra_length);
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
  std::string extra("\x55\x54\x05\x00\x01", 5);
  for (int i = 0; i < 4; ++i) extra.push_back(static_cast<char>((seconds >> (8 * i)) & 0xFF));
  return extra;
}

std::optional<std::string> python_listing(const std::filesystem::path& archive) {
  if (!have_program("python3")) return std::nullopt;
  return capture("python3 -c " + shell_quote(python_reader) + " " + shell_quote(archive.string())).out;
}

std::optional<int> unzip_test(const std::filesystem::path& archive) {
  if (!have_program("unzip")) return std::nullopt;
  return capture("unzip -tqq " + shell_quote(archive.string()) + " 2>&1").status;
}

std::string hex(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0xF]);
  }
  return text;
}

}  // namespace rirederud::testing::zip
