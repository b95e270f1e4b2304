/*
 * Creates a directory and its missing parents by recursion. An existing directory succeeds at
 * once, an existing non-directory fails with ENOTDIR, and parents are always made before the
 * child.
 */
#include "core/directories.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/system_error.h"

namespace rirederud {

Status make_directories(const std::filesystem::path& directory, mode_t mode) {
  struct stat facts {};
  if (::stat(directory.c_str(), &facts) == 0) {
    if (S_ISDIR(facts.st_mode)) return {};
    return make_error("failed to create directory " + directory.string() + ": " + system_error_text(ENOTDIR));
  }
  std::filesystem::path parent = directory.parent_path();
  if (!parent.empty() && parent != directory && directory.has_relative_path()) {
    if (Status made = make_directories(parent, mode); !made) return made;
  }
  // EEXIST is accepted because the directory may appear between the stat and the mkdir.
  if (::mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) {
    return make_error("failed to create directory " + directory.string() + ": " + system_error_text(errno));
  }
  return {};
}

}  // namespace rirederud
