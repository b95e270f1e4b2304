#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "project/zip/archive_writer.h"
#include "project/zip/format.h"
#include "project/zip/piece_data.h"

namespace rirederud::project::zip {

class Deflater;

struct FileToRead {
  std::string location;
  std::string shown_path;
  std::size_t size_limit = 0;
};

// Reads and compresses on worker threads and writes entries on a writer
// thread in the order they were added, so the archive's bytes do not depend on
// timing. Entries are handed over in batches of about `batch_bytes`, so that
// many small files cost one hand-off between threads rather than one each.
// The caller adds entries from one thread; it is held back while more than
// `read_ahead_limit` bytes of memory may be taken by entries waiting to be
// written (one batch always fits).
class Pipeline {
 public:
  Pipeline(int fd, unsigned threads, std::size_t read_ahead_limit);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  Status add_directory(const EntryInfo& entry);
  // Starts an entry whose data follows as pieces, the final one with `last`.
  Status begin_entry(const EntryInfo& entry);
  // `whole` compresses the data as a complete stream (then `last` must hold);
  // otherwise it is one piece primed with `dictionary`.
  Status add_piece(PieceData data, std::string dictionary, bool whole, bool last);
  // An entry whose data a worker reads whole from a regular file of at most
  // `size_limit` bytes, `planned_size` when it was walked.
  Status add_file(const EntryInfo& entry, FileToRead file, std::uint64_t planned_size);
  // Waits until everything added so far is written; the first failure, in
  // the order entries were added.
  Status drain();
  // Waits for everything, then writes the central directory.
  Status finish();
  // Drops whatever waits and stops the threads.
  void abort();

 private:
  enum class RecordKind { directory, begin, piece };
  struct Piece;
  struct Record;
  struct Batch;

  Status queue_entry(RecordKind kind, const EntryInfo& entry);
  Status queue_piece(Piece piece);
  // Hands the batch being filled to the workers once it is big enough, or
  // whatever it holds when `now`.
  Status submit(bool now);
  void work();
  // Reads the piece's data when it names a file, then fills its CRC and output.
  static void compress(Piece& piece, Deflater& deflater, PieceData& input_room);
  void write_all_batches();
  Status write_record(const Record& record, const Batch& batch);
  void stop_threads();

  ArchiveWriter writer_;
  std::size_t read_ahead_limit_;
  std::unique_ptr<Batch> filling_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  std::condition_variable space_free_;
  std::deque<std::shared_ptr<Batch>> in_order_;
  std::deque<std::shared_ptr<Batch>> work_;
  std::size_t waiting_bytes_ = 0;
  bool closed_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  Error error_;

  std::uint32_t entry_crc_ = 0;
  std::uint64_t entry_size_ = 0;

  std::vector<std::thread> workers_;
  std::thread writer_thread_;
};

}  // namespace rirederud::project::zip
