#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "project/zip/format.h"

namespace rirederud::project::zip {

// Writes a ZIP archive front to back onto an open descriptor, never seeking:
// each entry's sizes and CRC follow its data in a data descriptor, and the
// central directory is written by finish(). The descriptor is not closed.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(int fd) : fd_(fd) {}

  // A stored entry without data.
  Status add_directory(const EntryInfo& entry);
  // A Deflate entry whose compressed bytes follow through write_data().
  Status begin_entry(const EntryInfo& entry);
  Status write_data(std::string_view compressed);
  Status end_entry(std::uint32_t crc32, std::uint64_t uncompressed_size);
  // Central directory and end records; then everything is on the descriptor.
  Status finish();

  std::uint64_t bytes_written() const { return offset_; }

 private:
  Status emit(std::string_view bytes);
  Status flush();
  Status check_name(const EntryInfo& entry) const;

  int fd_;
  std::string buffer_;
  std::uint64_t offset_ = 0;
  std::uint64_t data_size_ = 0;
  bool in_entry_ = false;
  std::vector<std::pair<EntryInfo, EntryTotals>> entries_;
};

}  // namespace rirederud::project::zip
