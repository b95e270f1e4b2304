/*
 * Makes the database file and state folder reachable only by their owner. A missing one is created
 * with an owner-only mode. An existing one is checked and, when group or others hold any
 * permission bit, changed and reported in the warnings list. Failures come back as a Status
 * carrying errno.
 */
#include "devservice/state/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/file_io.h"
#include "core/system_error.h"

namespace rirederud::devservice {

namespace {

constexpr mode_t private_file_mode = 0600;
constexpr mode_t private_folder_mode = 0700;

// Narrows the mode of what lies at `path` to `wanted` when group or others
// have any access; SQLite gives its -wal and -shm files the database's mode.
Status narrow_mode(const std::filesystem::path& path, mode_t wanted, const char* what,
                   PermissionWarnings& warnings) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return system_error("cannot inspect " + path.string(), errno);
  // With no group or other bits set there is nothing to change and no warning.
  if ((facts.st_mode & 077) == 0) return {};
  if (::chmod(path.c_str(), wanted) != 0) {
    return system_error("the " + std::string(what) + " " + path.string() +
                            " can be read by other users and its mode cannot be changed",
                        errno);
  }
  // The old permission bits go into the warning in octal, such as 0644.
  char old_mode[8];
  std::snprintf(old_mode, sizeof old_mode, "%04o", static_cast<unsigned>(facts.st_mode & 07777));
  warnings.push_back("the " + std::string(what) + " " + path.string() +
                     " could be reached by other users (mode " + old_mode + "); it is now owner-only");
  return {};
}

}  // namespace

Status make_private_database(const std::filesystem::path& path, PermissionWarnings& warnings) {
  // O_EXCL makes creation fail on an existing file, and O_NOFOLLOW refuses a symbolic link at the
  // final path component.
  int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, private_file_mode);
  if (created >= 0) {
    FileHandle owned(created);
    // The umask may have taken bits away, never added any; this only makes sure.
    if (::fchmod(created, private_file_mode) != 0)
      return system_error("cannot set the mode of " + path.string(), errno);
    return {};
  }
  if (errno != EEXIST) return system_error("cannot create the database " + path.string(), errno);
  // For an existing database the main file is always checked, and each -wal, -shm or -journal
  // sibling only if present.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    auto file = path.string() + suffix;
    std::error_code missing;
    if (*suffix != '\0' && !std::filesystem::exists(file, missing)) continue;
    if (auto narrowed = narrow_mode(file, private_file_mode, "database", warnings); !narrowed)
      return narrowed;
  }
  return {};
}

Status make_private_folder(const std::filesystem::path& path, PermissionWarnings& warnings) {
  std::error_code error;
  // create_directories returns true only when it made the last folder, which then gets 0700, while
  // parents it made keep their default mode; false with no error means the folder already existed
  // and is checked instead.
  if (std::filesystem::create_directories(path, error)) {
    if (::chmod(path.c_str(), private_folder_mode) != 0)
      return system_error("cannot set the mode of " + path.string(), errno);
    return {};
  }
  if (error) return make_error("cannot create the state folder " + path.string() + ": " + error.message());
  return narrow_mode(path, private_folder_mode, "state folder", warnings);
}

}  // namespace rirederud::devservice
