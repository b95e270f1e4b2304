#include "project/zip/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "core/file_io.h"
#include "core/system_error.h"

namespace rirederud::project::zip {
namespace {

// Room grows at least to this, so a run of small files does not regrow it.
constexpr std::size_t smallest_room = 256 * 1024;

}  // namespace

Error changed_size(const std::string& shown_path) {
  return make_error("cannot pack " + shown_path + ": it changed size while it was packed");
}

Result<PieceData> read_up_to(int fd, std::size_t wanted, const std::string& shown_path) {
  PieceData data(wanted);
  auto got = read_until(fd, std::span<char>(data.data(), wanted), wanted);
  if (!got) return with_context("read " + shown_path, got.error());
  data.truncate(*got);
  return data;
}

Result<std::string_view> read_whole_file(const std::string& location, const std::string& shown_path,
                                         std::size_t size_limit, PieceData& room) {
  // Not waiting on open: a FIFO put in the file's place cannot hold a worker.
  FileHandle file(::open(location.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return system_error("open " + shown_path, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return system_error("stat " + shown_path, errno);
  if (!S_ISREG(info.st_mode)) return make_error("cannot pack " + shown_path + ": it changed while packing");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > size_limit) return changed_size(shown_path);
  // Asking for one byte more than the size shows a file that grew, and a read
  // that stops short at the size has met the file's end: one call suffices.
  const std::size_t wanted = static_cast<std::size_t>(size) + 1;
  if (room.size() < wanted) room = PieceData(std::max({wanted, smallest_room, room.size() * 2}));
  auto got = read_until(file.get(), std::span<char>(room.data(), wanted), static_cast<std::size_t>(size));
  if (!got) return with_context("read " + shown_path, got.error());
  if (*got != size) return changed_size(shown_path);
  return std::string_view(room.data(), *got);
}

}  // namespace rirederud::project::zip
