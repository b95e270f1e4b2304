/*
 * Writes a streamed ZIP archive through a byte buffer. Every byte goes through emit, which
 * advances offset_ before anything reaches the descriptor, so offset_ is always the archive
 * position of the next byte and serves as each entry's local header offset. Entries and their
 * totals collect in entries_. For each data entry, begin_entry, write_data and end_entry must come
 * in that order. finish then writes the central directory from entries_ and flushes the buffer.
 */
#include "project/zip/archive_writer.h"

#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"

namespace rirederud::project::zip {
namespace {

constexpr std::size_t buffer_limit = 256 * 1024;

Status write_out(int fd, std::string_view bytes) {
  Status written = write_all(fd, bytes);
  if (!written) return with_context("failed to write the archive", written.error());
  return written;
}

}  // namespace

Status ArchiveWriter::emit(std::string_view bytes) {
  offset_ += bytes.size();
  // Example with the 256 KiB limit: 200 KiB buffered plus 100 KiB arriving overflows, so the 200
  // KiB is flushed and the 100 KiB buffered; a 1 MiB piece would instead be written directly after
  // the flush.
  if (buffer_.size() + bytes.size() <= buffer_limit) {
    buffer_.append(bytes);
    return {};
  }
  if (Status flushed = flush(); !flushed) return flushed;
  if (bytes.size() <= buffer_limit) {
    buffer_.append(bytes);
    return {};
  }
  return write_out(fd_, bytes);
}

Status ArchiveWriter::flush() {
  Status written = write_out(fd_, buffer_);
  // The buffer is emptied even when the write failed.
  buffer_.clear();
  return written;
}

Status ArchiveWriter::check_name(const EntryInfo& entry) const {
  // The name's length goes into a 16-bit header field.
  if (entry.name.size() > max_u16)
    return make_error("entry name too long: " + entry.name.substr(0, 64) + "...");
  if (in_entry_) return make_error("previous entry not finished");
  return {};
}

Status ArchiveWriter::add_directory(const EntryInfo& entry) {
  if (Status checked = check_name(entry); !checked) return checked;
  EntryTotals totals;
  totals.local_header_offset = offset_;
  std::string header;
  append_local_header(header, entry);
  // A directory gets no data descriptor, and its totals stay zero apart from the offset.
  entries_.emplace_back(entry, totals);
  return emit(header);
}

Status ArchiveWriter::begin_entry(const EntryInfo& entry) {
  if (Status checked = check_name(entry); !checked) return checked;
  EntryTotals totals;
  totals.local_header_offset = offset_;
  std::string header;
  append_local_header(header, entry);
  entries_.emplace_back(entry, totals);
  in_entry_ = true;
  data_size_ = 0;
  return emit(header);
}

Status ArchiveWriter::write_data(std::string_view compressed) {
  data_size_ += compressed.size();
  return emit(compressed);
}

Status ArchiveWriter::end_entry(std::uint32_t crc32, std::uint64_t uncompressed_size) {
  // Expects the entry that begin_entry added last; its CRC and sizes are known only now.
  auto& [entry, totals] = entries_.back();
  in_entry_ = false;
  totals.crc32 = crc32;
  totals.compressed_size = data_size_;
  totals.uncompressed_size = uncompressed_size;
  // Without zip64 sizes the descriptor holds 32-bit sizes; the maximum itself is refused too,
  // since in a central header it would mean the value lives in a zip64 field.
  if (!entry.zip64_sizes && (data_size_ >= max_u32 || uncompressed_size >= max_u32)) {
    return make_error("entry " + entry.name + " grew past 4 GiB while being read");
  }
  std::string descriptor;
  append_data_descriptor(descriptor, entry, totals);
  return emit(descriptor);
}

Status ArchiveWriter::finish() {
  if (in_entry_) return make_error("last entry not finished");
  const std::uint64_t central_offset = offset_;
  std::string records;
  for (const auto& [entry, totals] : entries_) {
    append_central_header(records, entry, totals);
    // Records are emitted in batches once they reach the buffer limit, so memory stays bounded
    // however many entries there are.
    if (records.size() >= buffer_limit) {
      if (Status written = emit(records); !written) return written;
      records.clear();
    }
  }
  if (Status written = emit(records); !written) return written;
  records.clear();
  // The central directory's size is the number of bytes emitted since it began.
  append_end_records(records, entries_.size(), central_offset, offset_ - central_offset);
  if (Status written = emit(records); !written) return written;
  return flush();
}

}  // namespace rirederud::project::zip
