#pragma once

#include <cstddef>
#include <string_view>

namespace rirederud::project::zip {

// Bytes of one piece of input, or room for compressed output. The memory
// starts uninitialised, since reading or compressing fills it anyway. Large
// buffers are mapped from the system and handed back whole when freed, so a
// few large files do not leave the heap fragmented and swollen.
class PieceData {
 public:
  PieceData() = default;
  // Throws std::bad_alloc when the memory cannot be had, as `new` does.
  explicit PieceData(std::size_t capacity);
  ~PieceData();
  PieceData(PieceData&& other) noexcept;
  PieceData& operator=(PieceData&& other) noexcept;
  PieceData(const PieceData&) = delete;
  PieceData& operator=(const PieceData&) = delete;

  char* data() { return bytes_; }
  std::size_t size() const { return size_; }
  // Keeps only the first `size` bytes (no more than there are).
  void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
  std::string_view view() const { return {bytes_, size_}; }
  // The last `count` bytes, or all when there are fewer.
  std::string_view last(std::size_t count) const {
    return count < size_ ? view().substr(size_ - count) : view();
  }
  // Gives back the room past the size: a mapped buffer drops its tail pages
  // where it lies, a small one moves into an exact allocation.
  void shrink_to_fit();
  void release();

 private:
  char* bytes_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace rirederud::project::zip
