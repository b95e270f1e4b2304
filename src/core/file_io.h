#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace rirederud {

// Owns an open file descriptor (or -1) and closes it when it goes away.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes every byte, going on after interruptions. The error is the system's
// description of the failed write.
Status write_all(int fd, std::string_view bytes);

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
