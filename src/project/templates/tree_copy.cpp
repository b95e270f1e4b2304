/*
 * Copies a directory tree depth first. copy_entry examines each entry with lstat and then acts by
 * type: it recreates links from their target text, copies the bytes of regular files, and makes
 * directories with the source's permission bits before recursing over their sorted names. A stop
 * request is checked before every entry, and the first error ends the whole copy with a message
 * shaped "<what> <path>: <system text>". Destination links in the way of a file are removed, and
 * files are opened with O_NOFOLLOW, so a final path component that is a link is not written
 * through.
 */
#include "project/templates/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/directories.h"
#include "core/file_io.h"
#include "core/system_error.h"

namespace rirederud::project::templates {

namespace {

Error failure(const std::string& what, const std::filesystem::path& path, int error_number) {
  return make_error(what + " " + path.string() + ": " + system_error_text(error_number));
}

// Retries only opens interrupted by a signal; O_CLOEXEC is added to every open so the descriptor
// is not inherited across exec.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A link or file in the way of a new entry is replaced, never written through.
void remove_link_in_the_way(const std::filesystem::path& destination) {
  struct stat existing {};
  // Only a link is removed; an existing regular file is left in place to be truncated and keeps
  // its permission bits.
  if (::lstat(destination.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
    ::unlink(destination.c_str());
}

Status copy_link(const std::filesystem::path& source, const std::filesystem::path& destination) {
  std::vector<char> target(4096);
  while (true) {
    // readlink adds no terminator and silently cuts a long target, so a length equal to the buffer
    // may be cut short; the buffer then doubles and the read repeats. Example: a 5000-byte target
    // fills all 4096 bytes, then fits in 8192.
    ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
    if (length < 0) return failure("failed to read link", source, errno);
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      break;
    }
    target.resize(target.size() * 2);
  }
  std::string target_text(target.begin(), target.end());
  struct stat existing {};
  // An existing directory is refused; any other existing entry is unlinked first because symlink
  // does not replace an existing entry.
  if (::lstat(destination.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return failure("failed to create link", destination, EISDIR);
    if (::unlink(destination.c_str()) != 0) return failure("failed to replace", destination, errno);
  }
  if (::symlink(target_text.c_str(), destination.c_str()) != 0) {
    return failure("failed to create link", destination, errno);
  }
  return {};
}

Result<std::vector<std::string>> sorted_names(const std::filesystem::path& directory) {
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return failure("failed to read directory", directory, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on error, so errno is cleared before each call and
  // read after the loop to tell the two apart.
  errno = 0;
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int read_error = errno;
  ::closedir(stream);
  if (read_error != 0) return failure("failed to read directory", directory, read_error);
  // Sorting fixes the copy order whatever order the file system lists names in.
  std::sort(names.begin(), names.end());
  return names;
}

Status copy_entry(const std::filesystem::path& source, const std::filesystem::path& destination,
                  const std::function<bool()>& stop_requested) {
  if (stop_requested && stop_requested()) return make_error("interrupted");
  struct stat facts {};
  if (::lstat(source.c_str(), &facts) != 0) return failure("failed to examine", source, errno);
  // lstat examined the link itself, so the link is recreated and its target is never followed.
  if (S_ISLNK(facts.st_mode)) return copy_link(source, destination);
  if (S_ISREG(facts.st_mode)) return copy_regular_file(source, destination);
  if (!S_ISDIR(facts.st_mode)) return make_error("cannot copy special file " + source.string());

  // Only the permission, set-id and sticky bits are passed on.
  if (Status made = make_directories(destination, facts.st_mode & 07777); !made) return made;
  auto names = sorted_names(source);
  if (!names) return names.error();
  for (const auto& name : *names) {
    if (Status copied = copy_entry(source / name, destination / name, stop_requested); !copied) return copied;
  }
  return {};
}

}  // namespace

Status copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  FileHandle input(open_retrying(source.c_str(), O_RDONLY));
  if (input.get() < 0) return failure("failed to open", source, errno);
  remove_link_in_the_way(destination);
  // O_NOFOLLOW makes the open fail if a link reappears in the destination's place after it was
  // removed.
  FileHandle output(open_retrying(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666));
  if (output.get() < 0) return failure("failed to open", destination, errno);
  return copy_all(input.get(), output.get(), "failed to read " + source.string(),
                  "failed to write " + destination.string());
}

Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                 const std::function<bool()>& stop_requested) {
  return copy_entry(source, destination, stop_requested);
}

}  // namespace rirederud::project::templates
