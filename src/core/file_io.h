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

}  // namespace rirederud
