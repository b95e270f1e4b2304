#pragma once

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace rirederud {

// Owns an open file descriptor (or -1) and closes it when it goes away.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~FileHandle() { reset(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Hands the descriptor to the caller, who closes it: for a close whose
  // failure matters, or a descriptor that must outlive this object.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and takes `fd` in its place.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Writes every byte, going on after interruptions. The error is the system's
// description of the failed write.
Status write_all(int fd, std::string_view bytes);

// One read of at most `buffer.size()` bytes, repeated when a signal
// interrupts it: the count read, 0 at the end of the file. The error is the
// system's description.
Result<std::size_t> read_some(int fd, std::span<char> buffer);

// Reads into `room` until it holds at least `enough` bytes (at most its size)
// or the file ends: the count read. Asking for room beyond `enough` lets a
// caller see that a file is longer than it expected without another call.
// The error is the system's description.
Result<std::size_t> read_until(int fd, std::span<char> room, std::size_t enough);

// Everything up to the end of the file, or up to the first read that takes
// the text past `max_bytes` (the caller refuses a text longer than that). The
// error is the system's description.
Result<std::string> read_all(int fd, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// Copies everything from `from` to `to`. Errors: "<read_context>: <cause>" or
// "<write_context>: <cause>".
Status copy_all(int from, int to, std::string_view read_context, std::string_view write_context);

// The whole content of a file. Errors: "open <path>: <cause>" or
// "read <path>: <cause>".
Result<std::string> read_file(const std::filesystem::path& path);

// Opens a file to read without waiting: a FIFO in a file's place then cannot
// hold the caller, and read_regular refuses it. The descriptor, or -1 with
// errno set.
int open_to_read(const std::filesystem::path& path);

// The whole content of the open file when it is a regular file of at most
// `max_bytes`, so that a link to a device or a huge file cannot exhaust
// memory. The error is the bare cause: the system's description, "not a
// regular file" or "larger than 64 KiB".
Result<std::string> read_regular(int fd, std::size_t max_bytes);

// read_regular of the file at `path`, opened with open_to_read. Errors:
// "open <path>: <cause>" or "read <path>: <cause>".
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace rirederud
