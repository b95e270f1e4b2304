#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/system_error.h"

namespace rirederud {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(system_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return system_error("open " + path.string(), errno);
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return system_error("read " + path.string(), errno);
    }
    if (count == 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

namespace {

// "64 KiB", "16 MiB": the bound as a user would write it.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kibibyte = 1024;
  constexpr std::size_t mebibyte = 1024 * kibibyte;
  if (bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
  if (bytes % kibibyte == 0) return std::to_string(bytes / kibibyte) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

int open_to_read(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

Result<std::string> read_regular(int fd, std::size_t max_bytes) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return make_error(system_error_text(errno));
  if (S_ISDIR(facts.st_mode)) return make_error(system_error_text(EISDIR));
  if (!S_ISREG(facts.st_mode)) return make_error("not a regular file");
  if (facts.st_size > static_cast<off_t>(max_bytes)) return make_error("larger than " + size_text(max_bytes));
  std::string text;
  text.reserve(static_cast<std::size_t>(facts.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return make_error(system_error_text(errno));
    }
    if (count == 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
    // The file may have grown since it was measured.
    if (text.size() > max_bytes) return make_error("larger than " + size_text(max_bytes));
  }
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const FileHandle file(open_to_read(path));
  if (file.get() < 0) return system_error("open " + path.string(), errno);
  auto text = read_regular(file.get(), max_bytes);
  if (!text) return with_context("read " + path.string(), text.error());
  return text;
}

}  // namespace rirederud
