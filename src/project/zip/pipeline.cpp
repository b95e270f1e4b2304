#include "project/zip/pipeline.h"

#include "project/zip/deflate.h"

namespace rirederud::project::zip {
namespace {

// What a queued record costs besides its data, so that a long run of empty
// files or directories is held back as well.
constexpr std::size_t record_overhead = 512;

}  // namespace

struct Pipeline::Piece {
  std::string data;
  std::string dictionary;
  std::size_t data_size = 0;
  bool whole = false;
  bool last = false;

  std::string output;
  std::uint32_t crc32 = 0;
  Status status;
  bool done = false;
};

struct Pipeline::Record {
  enum class Kind { directory, begin, piece };
  Kind kind = Kind::directory;
  EntryInfo entry;
  std::shared_ptr<Piece> piece;
  std::size_t cost = 0;
};

Pipeline::Pipeline(int fd, unsigned threads, std::size_t read_ahead_limit)
    : writer_(fd), read_ahead_limit_(read_ahead_limit) {
  for (unsigned i = 0; i < (threads == 0 ? 1 : threads); ++i) workers_.emplace_back([this] { work(); });
  writer_thread_ = std::thread([this] { write_all_records(); });
}

Pipeline::~Pipeline() { abort(); }

Status Pipeline::add_directory(const EntryInfo& entry) {
  Record record;
  record.kind = Record::Kind::directory;
  record.entry = entry;
  return enqueue(std::move(record), record_overhead + entry.name.size());
}

Status Pipeline::begin_entry(const EntryInfo& entry) {
  Record record;
  record.kind = Record::Kind::begin;
  record.entry = entry;
  return enqueue(std::move(record), record_overhead + entry.name.size());
}

Status Pipeline::add_piece(std::string data, std::string dictionary, bool whole, bool last) {
  auto piece = std::make_shared<Piece>();
  piece->data_size = data.size();
  piece->data = std::move(data);
  piece->dictionary = std::move(dictionary);
  piece->whole = whole;
  piece->last = last || whole;
  Record record;
  record.kind = Record::Kind::piece;
  record.piece = piece;
  return enqueue(std::move(record), record_overhead + piece->data_size);
}

Status Pipeline::enqueue(Record record, std::size_t cost) {
  std::unique_lock lock(mutex_);
  space_free_.wait(
      lock, [&] { return failed_ || waiting_bytes_ == 0 || waiting_bytes_ + cost <= read_ahead_limit_; });
  if (failed_) return error_;
  waiting_bytes_ += cost;
  record.cost = cost;
  if (record.piece) {
    work_.push_back(record.piece);
    work_ready_.notify_one();
  }
  records_.push_back(std::move(record));
  piece_done_.notify_all();
  return {};
}

void Pipeline::work() {
  Deflater deflater;
  for (;;) {
    std::shared_ptr<Piece> piece;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || !work_.empty(); });
      if (stopping_) return;
      piece = std::move(work_.front());
      work_.pop_front();
    }
    piece->crc32 = crc32_update(0, piece->data);
    piece->status = piece->whole
                        ? deflater.compress_whole(piece->data, piece->output)
                        : deflater.compress_piece(piece->data, piece->dictionary, piece->last, piece->output);
    // The output waits for its turn to be written; keep only what it holds.
    piece->output.shrink_to_fit();
    std::string().swap(piece->data);
    std::string().swap(piece->dictionary);
    std::lock_guard lock(mutex_);
    piece->done = true;
    piece_done_.notify_all();
  }
}

void Pipeline::write_all_records() {
  for (;;) {
    Record record;
    {
      std::unique_lock lock(mutex_);
      piece_done_.wait(lock, [&] {
        if (failed_ || (closed_ && records_.empty())) return true;
        if (records_.empty()) return false;
        return !records_.front().piece || records_.front().piece->done;
      });
      if (failed_ || records_.empty()) return;
      record = std::move(records_.front());
      records_.pop_front();
    }
    Status written = write_record(record);
    std::lock_guard lock(mutex_);
    waiting_bytes_ -= record.cost;
    space_free_.notify_all();
    if (!written) {
      failed_ = true;
      error_ = written.error();
      work_ready_.notify_all();
      piece_done_.notify_all();
      return;
    }
  }
}

Status Pipeline::write_record(const Record& record) {
  switch (record.kind) {
    case Record::Kind::directory:
      return writer_.add_directory(record.entry);
    case Record::Kind::begin:
      entry_crc_ = 0;
      entry_size_ = 0;
      return writer_.begin_entry(record.entry);
    case Record::Kind::piece:
      break;
  }
  const Piece& piece = *record.piece;
  if (!piece.status) return piece.status;
  if (Status written = writer_.write_data(piece.output); !written) return written;
  entry_crc_ = entry_size_ == 0 ? piece.crc32 : crc32_combine(entry_crc_, piece.crc32, piece.data_size);
  entry_size_ += piece.data_size;
  if (piece.last) return writer_.end_entry(entry_crc_, entry_size_);
  return {};
}

Status Pipeline::finish() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    piece_done_.notify_all();
  }
  stop_threads();
  if (failed_) return error_;
  return writer_.finish();
}

void Pipeline::abort() {
  {
    std::lock_guard lock(mutex_);
    if (!failed_) {
      failed_ = true;
      error_ = make_error("packing stopped");
    }
    space_free_.notify_all();
    piece_done_.notify_all();
  }
  stop_threads();
}

void Pipeline::stop_threads() {
  if (writer_thread_.joinable()) writer_thread_.join();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    work_.clear();
    work_ready_.notify_all();
  }
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

}  // namespace rirederud::project::zip
