/*
 * Wraps the POSIX read and write calls in loops that retry after EINTR and turn failures into
 * Result errors carrying the system's description. read_some is the single retrying read that
 * read_until, read_all and copy_all build on, and write_all is the writing side that copy_all
 * uses. read_file and read_regular_file hold their descriptor in a FileHandle, so it is closed on
 * every return, and add "open <path>" or "read <path>" context. read_regular checks the file's
 * type and size with fstat before reading and checks the size again after, since the file can
 * change in between.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "core/system_error.h"

namespace rirederud {

namespace {

// Size of the stack buffer read_all reads into, so one pass adds at most 65536 bytes to the text.
constexpr std::size_t read_piece_bytes = 65536;
// copy_all's 128 KiB buffer lives on the heap in a vector, not on the stack.
constexpr std::size_t copy_piece_bytes = 1 << 17;

// "64 KiB", "16 MiB": the bound as a user would write it.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kibibyte = 1024;
  constexpr std::size_t mebibyte = 1024 * kibibyte;
  if (bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
  if (bytes % kibibyte == 0) return std::to_string(bytes / kibibyte) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(system_error_text(errno));
    }
    // Short writes are normal on pipes and sockets, so the loop goes on with whatever bytes are
    // left in the view.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<std::size_t> read_some(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return make_error(system_error_text(errno));
  }
}

Result<std::size_t> read_until(int fd, std::span<char> room, std::size_t enough) {
  std::size_t got = 0;
  while (got < enough && got < room.size()) {
    auto count = read_some(fd, room.subspan(got));
    if (!count) return count.error();
    // End of file before `enough` ends the loop, and the count returned may then be below
    // `enough`.
    if (*count == 0) break;
    got += *count;
  }
  return got;
}

Result<std::string> read_all(int fd, std::size_t max_bytes) {
  std::string text;
  char buffer[read_piece_bytes];
  for (;;) {
    auto count = read_some(fd, buffer);
    if (!count) return count.error();
    if (*count == 0) return text;
    text.append(buffer, *count);
    // Stops as soon as the text passes max_bytes, so it can run up to one buffer past the limit;
    // the caller compares the size to tell.
    if (text.size() > max_bytes) return text;
  }
}

Status copy_all(int from, int to, std::string_view read_context, std::string_view write_context) {
  std::vector<char> buffer(copy_piece_bytes);
  for (;;) {
    auto count = read_some(from, buffer);
    if (!count) return with_context(std::string(read_context), count.error());
    if (*count == 0) return {};
    if (Status written = write_all(to, std::string_view(buffer.data(), *count)); !written)
      return with_context(std::string(write_context), written.error());
  }
}

Result<std::string> read_file(const std::filesystem::path& path) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_open()) return system_error("open " + path.string(), errno);
  auto text = read_all(file.get());
  if (!text) return with_context("read " + path.string(), text.error());
  return text;
}

int open_to_read(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

Result<std::string> read_regular(int fd, std::size_t max_bytes) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return make_error(system_error_text(errno));
  if (S_ISDIR(facts.st_mode)) return make_error(system_error_text(EISDIR));
  if (!S_ISREG(facts.st_mode)) return make_error("not a regular file");
  // st_size is an off_t, so max_bytes is cast to it, and a file measured larger is refused without
  // reading a byte.
  if (facts.st_size > static_cast<off_t>(max_bytes)) return make_error("larger than " + size_text(max_bytes));
  auto text = read_all(fd, max_bytes);
  // The file may have grown since it was measured.
  if (text && text->size() > max_bytes) return make_error("larger than " + size_text(max_bytes));
  return text;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const FileHandle file(open_to_read(path));
  if (!file.is_open()) return system_error("open " + path.string(), errno);
  auto text = read_regular(file.get(), max_bytes);
  if (!text) return with_context("read " + path.string(), text.error());
  return text;
}

}  // namespace rirederud
