/*
 * Owns a raw byte buffer that is either heap-allocated or, from 4 MiB up, an anonymous private
 * mapping; mapped_ records which, so release frees it the matching way. Moves hand the buffer over
 * and leave the source empty.
 */
#include "project/zip/piece_data.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace rirederud::project::zip {
namespace {

constexpr std::size_t mapped_from = 4 * 1024 * 1024;

}  // namespace

// The size starts equal to the capacity; callers truncate once they know how much was filled.
PieceData::PieceData(std::size_t capacity) : capacity_(capacity), size_(capacity) {
  if (capacity >= mapped_from) {
    void* mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<char*>(mapped);
    mapped_ = true;
  } else {
    bytes_ = new char[capacity];
  }
}

PieceData::~PieceData() { release(); }

PieceData::PieceData(PieceData&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PieceData& PieceData::operator=(PieceData&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void PieceData::shrink_to_fit() {
  if (size_ == capacity_) return;
  if (size_ == 0) {
    release();
    return;
  }
  if (mapped_) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages because munmap works on pages; with 4096-byte pages, a size of 5000
    // keeps 8192 bytes.
    const std::size_t kept = (size_ + page - 1) / page * page;
    if (kept < capacity_) {
      ::munmap(bytes_ + kept, capacity_ - kept);
      capacity_ = kept;
    }
    return;
  }
  // The size is below the capacity and so below mapped_from, hence this copy lands on the heap.
  PieceData exact(size_);
  std::copy(bytes_, bytes_ + size_, exact.bytes_);
  *this = std::move(exact);
}

void PieceData::release() {
  if (bytes_ != nullptr) {
    if (mapped_) {
      ::munmap(bytes_, capacity_);
    } else {
      delete[] bytes_;
    }
  }
  // Resetting every field turns a second release into a no-op and leaves an empty object that can
  // be reused.
  bytes_ = nullptr;
  capacity_ = 0;
  size_ = 0;
  mapped_ = false;
}

}  // namespace rirederud::project::zip
