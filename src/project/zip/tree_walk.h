#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"

namespace rirederud::project::zip {

struct WalkEntry {
  // Where the entry lies on disk.
  std::filesystem::path location;
  // The path as the user knows it (the source's text joined with `relative`),
  // used in messages.
  std::string shown_path;
  // Below the walk's root, "/"-separated; empty for the root itself.
  std::string relative;
  // The entry's own information; links are not followed.
  struct stat info {};
};

enum class WalkStep { descend, skip };

// Returns whether to go into a directory (ignored for other entries), or an
// error that ends the walk.
using WalkVisitor = std::function<Result<WalkStep>(const WalkEntry&)>;

// Visits the root, then depth-first every entry below it: each directory
// before its contents, the names of a directory in byte order. The root is
// followed when it is a link; nothing below it is.
Status walk_tree(const std::filesystem::path& root, const std::string& shown_root, const WalkVisitor& visit);

// The path a walk shows for `relative` below a root shown as `shown_root`.
std::string join_shown(const std::string& shown_root, const std::string& relative);

}  // namespace rirederud::project::zip
