/*
 * Replaces a file's content by writing a temporary file beside it and renaming that over the
 * target. Any failure before the rename removes the temporary file and leaves the target
 * untouched. The directory is flushed last so that the rename itself survives a crash.
 */
#include "credentials/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/file_io.h"
#include "core/system_error.h"

namespace rirederud::credentials {
namespace {

// The failure of the call just made, described by errno.
Error system_error(const std::string& what) { return rirederud::system_error(what, errno); }

}  // namespace

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               mode_t new_file_mode) {
  const std::filesystem::path directory = target.parent_path().empty() ? "." : target.parent_path();
  // The temporary file sits in the target's own directory, so the rename stays on one filesystem.
  // mkstemp replaces the trailing X's in this string itself.
  std::string temporary = (directory / (target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return system_error("cannot create a temporary file in " + directory.string());

  auto fail = [&](const Error& error) -> Status {
    ::close(fd);
    ::unlink(temporary.c_str());
    return error;
  };
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      // stat succeeded and so set no errno, so it is set by hand for the message.
      errno = EISDIR;
      return fail(system_error("cannot replace " + target.string()));
    }
    // Only the permission bits of the old file are carried over.
    if (::fchmod(fd, existing.st_mode & 07777) != 0) return fail(system_error("cannot set the file mode"));
  } else {
    // Not umask-dependent: the file holds a secret.
    if (::fchmod(fd, new_file_mode) != 0) return fail(system_error("cannot set the file mode"));
  }
  if (auto written = write_all(fd, bytes); !written)
    return fail(with_context("write failed", written.error()));
  if (::fsync(fd) != 0) return fail(system_error("cannot flush " + temporary));
  // The descriptor is gone even when close fails, so fail(), which would close it again, is not
  // used from here on.
  if (::close(fd) != 0) {
    Error error = system_error("cannot close " + temporary);
    ::unlink(temporary.c_str());
    return error;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    Error error = system_error("cannot rename the new file over " + target.string());
    ::unlink(temporary.c_str());
    return error;
  }
  // The rename itself reaches the disk only with the directory.
  if (int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY); directory_fd >= 0) {
    ::fsync(directory_fd);
    ::close(directory_fd);
  }
  return {};
}

}  // namespace rirederud::credentials
