/*
 * The caller's thread fills a Batch with records (directories, entry starts, pieces) until its
 * estimated cost reaches batch_bytes. submit then queues it in in_order_ and, if it holds pieces,
 * in work_. Each worker takes a whole batch, reads and compresses its pieces, and marks it done.
 * The writer thread takes batches only from the front of in_order_, so output follows the order of
 * adding whatever the workers' timing. waiting_bytes_ sums the cost of batches handed over but not
 * yet written and holds submit back at read_ahead_limit_; mutex_ guards all shared state.
 */
#include "project/zip/pipeline.h"

#include <algorithm>

#include "project/zip/deflate.h"
#include "project/zip/file_reading.h"

namespace rirederud::project::zip {
namespace {

// What a queued record costs besides its data, so that a long run of empty
// files or directories is held back as well.
constexpr std::size_t record_overhead = 512;

// Until it is compressed, a piece may hold its input and its output at once.
std::size_t planned_cost(std::size_t input_size) { return record_overhead + 2 * input_size; }

// A batch goes to the workers once it holds this many bytes; small enough that
// both cores stay busy on small trees, large enough that hand-offs are rare.
constexpr std::size_t batch_bytes = 2 * 1024 * 1024;

// A worker keeps its input room up to this size between files.
constexpr std::size_t kept_input_room = 4 * 1024 * 1024;

}  // namespace

// data_size is the planned input size until a worker reads a file, then the actual size; the
// writer uses it for CRC joining and the entry's length.
struct Pipeline::Piece {
  // The data, or where a worker reads it from when `file` has a location.
  PieceData data;
  FileToRead file;
  std::string dictionary;
  std::size_t data_size = 0;
  bool whole = false;
  bool last = false;

  PieceData output;
  std::uint32_t crc32 = 0;
  Status status;
};

struct Pipeline::Record {
  RecordKind kind = RecordKind::directory;
  EntryInfo entry;
  // An index into the batch's pieces, meaningful only for RecordKind::piece.
  std::size_t piece = 0;
};

struct Pipeline::Batch {
  std::vector<Record> records;
  std::vector<Piece> pieces;
  // Bytes held in memory: the input until compressed, then the output.
  std::size_t cost = 0;
  // Set by a worker once every piece is compressed, or at submit when there are none; the writer
  // waits on it.
  bool done = false;
};

Pipeline::Pipeline(int fd, unsigned threads, std::size_t read_ahead_limit)
    : writer_(fd), read_ahead_limit_(read_ahead_limit), filling_(std::make_unique<Batch>()) {
  // A request for 0 threads still gets one worker, or pieces would never be compressed.
  for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i) workers_.emplace_back([this] { work(); });
  writer_thread_ = std::thread([this] { write_all_batches(); });
}

Pipeline::~Pipeline() { abort(); }

Status Pipeline::add_directory(const EntryInfo& entry) { return queue_entry(RecordKind::directory, entry); }

Status Pipeline::begin_entry(const EntryInfo& entry) { return queue_entry(RecordKind::begin, entry); }

Status Pipeline::add_piece(PieceData data, std::string dictionary, bool whole, bool last) {
  Piece piece;
  piece.data_size = data.size();
  piece.data = std::move(data);
  piece.dictionary = std::move(dictionary);
  piece.whole = whole;
  // A whole stream always ends its entry.
  piece.last = last || whole;
  return queue_piece(std::move(piece));
}

Status Pipeline::add_file(const EntryInfo& entry, FileToRead file, std::uint64_t planned_size) {
  if (Status begun = begin_entry(entry); !begun) return begun;
  Piece piece;
  // Cost is planned from the walked size, capped at the limit the worker will read.
  piece.data_size = static_cast<std::size_t>(std::min<std::uint64_t>(planned_size, file.size_limit));
  piece.file = std::move(file);
  piece.whole = true;
  piece.last = true;
  return queue_piece(std::move(piece));
}

Status Pipeline::queue_entry(RecordKind kind, const EntryInfo& entry) {
  Record record;
  record.kind = kind;
  record.entry = entry;
  // The name is counted too, so long names add to the batch's cost.
  filling_->cost += record_overhead + entry.name.size();
  filling_->records.push_back(std::move(record));
  return submit(false);
}

Status Pipeline::queue_piece(Piece piece) {
  Record record;
  record.kind = RecordKind::piece;
  // The index is taken before the push, so it points at this piece.
  record.piece = filling_->pieces.size();
  filling_->cost += planned_cost(piece.data_size);
  filling_->pieces.push_back(std::move(piece));
  filling_->records.push_back(std::move(record));
  return submit(false);
}

Status Pipeline::drain() {
  if (Status submitted = submit(true); !submitted) return submitted;
  std::unique_lock lock(mutex_);
  // waiting_bytes_ reaches 0 only after the writer has written every batch handed over.
  space_free_.wait(lock, [&] { return failed_ || waiting_bytes_ == 0; });
  if (failed_) return error_;
  return {};
}

Status Pipeline::submit(bool now) {
  if (filling_->records.empty() || (!now && filling_->cost < batch_bytes)) return {};
  std::shared_ptr<Batch> batch(filling_.release());
  filling_ = std::make_unique<Batch>();
  std::unique_lock lock(mutex_);
  space_free_.wait(lock, [&] {
    // The zero test lets a batch through alone even when it exceeds the limit. E.g. with a 32 MiB
    // limit and 30 MiB waiting, a 4 MiB batch waits until the writer frees some.
    return failed_ || waiting_bytes_ == 0 || waiting_bytes_ + batch->cost <= read_ahead_limit_;
  });
  if (failed_) return error_;
  waiting_bytes_ += batch->cost;
  // A batch of only directories and entry starts needs no worker. The writer is woken only when
  // this batch becomes the front; otherwise it reaches it after the batches ahead.
  if (batch->pieces.empty()) {
    batch->done = true;
    if (in_order_.empty()) batch_done_.notify_one();
  } else {
    work_.push_back(batch);
    work_ready_.notify_one();
  }
  in_order_.push_back(std::move(batch));
  return {};
}

void Pipeline::work() {
  Deflater deflater;
  PieceData input_room;
  for (;;) {
    std::shared_ptr<Batch> batch;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || !work_.empty(); });
      if (stopping_) return;
      batch = std::move(work_.front());
      work_.pop_front();
    }
    std::size_t held = batch->cost;
    for (Piece& piece : batch->pieces) {
      const std::size_t planned = piece.data_size;
      compress(piece, deflater, input_room);
      // The output waits for its turn to be written; keep only what it holds.
      held = held - planned_cost(planned) + record_overhead + piece.output.size();
      // A large input buffer from one file is given back rather than kept by this worker.
      if (input_room.size() > kept_input_room) input_room.release();
    }
    std::lock_guard lock(mutex_);
    waiting_bytes_ = waiting_bytes_ - batch->cost + held;
    batch->cost = held;
    batch->done = true;
    // Only the front batch can be written next; a later one is found done when the writer reaches
    // it.
    if (batch == in_order_.front()) batch_done_.notify_one();
    space_free_.notify_one();
  }
}

void Pipeline::compress(Piece& piece, Deflater& deflater, PieceData& input_room) {
  std::string_view data = piece.data.view();
  // A read failure is kept in the piece and reported by the writer when the piece's turn comes.
  if (!piece.file.location.empty()) {
    auto read =
        read_whole_file(piece.file.location, piece.file.shown_path, piece.file.size_limit, input_room);
    if (!read) {
      piece.status = read.error();
      return;
    }
    data = *read;
    piece.data_size = data.size();
  }
  // Each CRC covers only this piece's bytes; the writer joins them per entry.
  piece.crc32 = crc32_update(0, data);
  piece.status = piece.whole ? deflater.compress_whole(data, piece.output)
                             : deflater.compress_piece(data, piece.dictionary, piece.last, piece.output);
  // Input and dictionary are freed now, so only the output stays held until it is written.
  piece.data.release();
  std::string().swap(piece.dictionary);
}

void Pipeline::write_all_batches() {
  for (;;) {
    std::shared_ptr<Batch> batch;
    {
      std::unique_lock lock(mutex_);
      batch_done_.wait(lock, [&] {
        // The writer quits on failure, or once finish has closed the pipeline and every batch is
        // written.
        if (failed_ || (closed_ && in_order_.empty())) return true;
        return !in_order_.empty() && in_order_.front()->done;
      });
      if (failed_ || in_order_.empty()) return;
      batch = std::move(in_order_.front());
      in_order_.pop_front();
    }
    Status written;
    for (const Record& record : batch->records) {
      written = write_record(record, *batch);
      if (!written) break;
    }
    std::lock_guard lock(mutex_);
    // The cost is returned even when writing failed, so blocked callers wake.
    waiting_bytes_ -= batch->cost;
    space_free_.notify_one();
    if (!written) {
      failed_ = true;
      error_ = written.error();
      work_ready_.notify_all();
      return;
    }
  }
}

Status Pipeline::write_record(const Record& record, const Batch& batch) {
  switch (record.kind) {
    case RecordKind::directory:
      return writer_.add_directory(record.entry);
    case RecordKind::begin:
      // entry_crc_ and entry_size_ are touched only by the writer thread and carry one entry
      // across pieces and batches.
      entry_crc_ = 0;
      entry_size_ = 0;
      return writer_.begin_entry(record.entry);
    case RecordKind::piece:
      break;
  }
  const Piece& piece = batch.pieces[record.piece];
  // Writing stops at a piece whose read or compression failed, so the failure reported is the
  // first in adding order.
  if (!piece.status) return piece.status;
  if (Status written = writer_.write_data(piece.output.view()); !written) return written;
  // The first piece's CRC is taken as is, and later ones are joined by length. E.g. pieces of 1
  // MiB and 0.5 MiB give crc32_combine(crc1, crc2, 524288) and a size of 1572864.
  entry_crc_ = entry_size_ == 0 ? piece.crc32 : crc32_combine(entry_crc_, piece.crc32, piece.data_size);
  entry_size_ += piece.data_size;
  if (piece.last) return writer_.end_entry(entry_crc_, entry_size_);
  return {};
}

Status Pipeline::finish() {
  if (Status submitted = submit(true); !submitted) {
    abort();
    return submitted;
  }
  {
    std::lock_guard lock(mutex_);
    // Closing lets the writer leave once in_order_ is empty.
    closed_ = true;
    batch_done_.notify_one();
  }
  stop_threads();
  // Read without the lock because every thread has been joined.
  if (failed_) return error_;
  return writer_.finish();
}

void Pipeline::abort() {
  {
    std::lock_guard lock(mutex_);
    // An earlier, more specific error is kept.
    if (!failed_) {
      failed_ = true;
      error_ = make_error("packing stopped");
    }
    space_free_.notify_all();
    batch_done_.notify_all();
  }
  stop_threads();
}

void Pipeline::stop_threads() {
  // The writer is joined first, because it may still need workers to finish batches. The joinable
  // checks turn a second call, such as the destructor's after finish, into a no-op.
  if (writer_thread_.joinable()) writer_thread_.join();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Queued batches are dropped. A worker checks stopping_ before taking another batch, so one in
    // the middle of a batch finishes it and then exits.
    work_.clear();
    work_ready_.notify_all();
  }
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

}  // namespace rirederud::project::zip
