/*
 * Writes files atomically. A PendingFile exclusively creates a uniquely named hidden temporary
 * beside its target, and the caller writes through its descriptor. place then syncs and closes the
 * file and moves it over the target, either by rename or, to keep an existing target, by hard
 * link. The destructor removes the temporary unless placement succeeded. replace_file ties these
 * steps together, keeping an existing file's permission bits or setting an exact mode for a new
 * file.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/file_io.h"
#include "core/random.h"
#include "core/system_error.h"

namespace rirederud {
namespace {

// Twelve hex digits: names that practically never meet.
constexpr std::size_t temporary_name_random_bytes = 6;

std::filesystem::path directory_of(const std::filesystem::path& target) {
  // A bare file name has no parent, so "." stands in for both the temporary's location and the
  // directory sync.
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

// Puts the file at `from` in place of `to` unless `to` exists: link refuses an
// existing name, where rename would silently replace it.
Status link_unless_exists(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  if (errno == EEXIST) return make_error(std::string(target_exists_message));
  // File systems without hard links: the check before writing is all there is.
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
    return system_error("create " + to.string(), errno);
  // Without hard links the target is checked with lstat, so even a dangling symbolic link counts
  // as existing; only when nothing is there is the file renamed over.
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return make_error(std::string(target_exists_message));
  if (::rename(from.c_str(), to.c_str()) != 0) return system_error("rename " + to.string(), errno);
  return {};
}

}  // namespace

PendingFile::PendingFile(std::filesystem::path target, std::filesystem::path temporary, FileHandle file)
    : target_(std::move(target)), temporary_(std::move(temporary)), file_(std::move(file)) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)),
      placed_(std::exchange(other.placed_, true)) {}

PendingFile::~PendingFile() {
  file_.reset();
  if (!placed_) ::unlink(temporary_.c_str());
}

Result<PendingFile> PendingFile::create_beside(const std::filesystem::path& target, mode_t mode) {
  // Up to 100 names are tried. Only a name clash (EEXIST) leads to another attempt; any other open
  // error ends the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto suffix = random_hex(temporary_name_random_bytes);
    if (!suffix) return suffix.error();
    std::filesystem::path candidate =
        directory_of(target) / ("." + target.filename().string() + "." + *suffix + ".tmp");
    FileHandle file(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.is_open()) return PendingFile(target, candidate, std::move(file));
    if (errno != EEXIST) return system_error("open " + candidate.string(), errno);
  }
  return make_error("create a temporary file beside " + target.string() + ": too many attempts");
}

Status PendingFile::place(Placement placement) {
  if (::fsync(file_.get()) != 0) return system_error("sync " + temporary_.string(), errno);
  // A failed close may be the first word of a failed write, so it is checked.
  const int closed = ::close(file_.release());
  if (closed != 0) return system_error("close " + temporary_.string(), errno);
  if (placement == Placement::keep_existing) {
    if (Status linked = link_unless_exists(temporary_, target_); !linked) return linked;
  } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return system_error("rename " + target_.string(), errno);
  }
  // Marked placed as soon as the name has moved, so the destructor does not unlink it. The
  // directory sync that follows is best effort, and its result is ignored.
  placed_ = true;
  const FileHandle directory(::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.is_open()) ::fsync(directory.get());
  return {};
}

Status replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t new_file_mode,
                    NewFileMode rule) {
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  // An existing target that is not a regular file, such as a directory, is refused with EISDIR
  // before any temporary is made.
  if (exists && !S_ISREG(existing.st_mode)) return system_error("replace " + target.string(), EISDIR);
  const bool exact = rule == NewFileMode::exact;
  // An exact-mode file starts as owner read and write only; its mode is then set by fchmod below,
  // which the umask does not affect.
  auto file = PendingFile::create_beside(target, exact ? S_IRUSR | S_IWUSR : new_file_mode);
  if (!file) return file.error();
  if (exists || exact) {
    // Example: an existing file of mode 0100644 keeps 0644, while a new exact-mode file gets
    // new_file_mode, such as 0600.
    const mode_t mode = exists ? (existing.st_mode & 07777) : new_file_mode;
    if (::fchmod(file->fd(), mode) != 0)
      return system_error("chmod " + file->temporary_path().string(), errno);
  }
  if (Status written = write_all(file->fd(), bytes); !written)
    return with_context("write " + file->temporary_path().string(), written.error());
  return file->place(Placement::replace);
}

}  // namespace rirederud
