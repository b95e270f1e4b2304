/*
 * Walks a directory tree depth-first and hands each entry to a visitor, which decides whether a
 * directory is entered. walk_tree stats the root, following a link, visits it and on descend calls
 * walk_below. walk_below lists a directory's names in sorted order, lstats each child so links are
 * not followed, visits it and recurses into the directories the visitor chose to enter. Each entry
 * carries its disk location, a "/"-joined relative path and a shown path built by join_shown. The
 * first error from listing, stat or the visitor ends the whole walk.
 */
#include "project/zip/tree_walk.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "core/system_error.h"

namespace rirederud::project::zip {
namespace {

Result<std::vector<std::string>> sorted_names(const WalkEntry& directory) {
  // closedir runs when the handle leaves scope, so the directory is closed on every return path,
  // including the error returns.
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(directory.location.c_str()), ::closedir);
  if (!handle) return system_error("open " + directory.shown_path, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; errno is cleared before each call so that
  // a null with errno still zero means the end.
  errno = 0;
  while (const dirent* item = ::readdir(handle.get())) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return system_error("read directory " + directory.shown_path, errno);
  // std::string compares bytes, which gives the byte order the walk promises.
  std::sort(names.begin(), names.end());
  return names;
}

Status walk_below(const WalkEntry& directory, const WalkVisitor& visit) {
  auto names = sorted_names(directory);
  if (!names) return names.error();
  for (const std::string& name : *names) {
    WalkEntry entry;
    entry.location = directory.location / name;
    // The root's relative path is empty, so its children get the bare name "a", and a child of "a"
    // gets "a/b".
    entry.relative = directory.relative.empty() ? name : directory.relative + "/" + name;
    entry.shown_path = join_shown(directory.shown_path, name);
    // lstat rather than stat, so a link below the root is reported as the link itself and is never
    // descended into.
    if (::lstat(entry.location.c_str(), &entry.info) != 0)
      return system_error("lstat " + entry.shown_path, errno);
    auto step = visit(entry);
    if (!step) return step.error();
    if (S_ISDIR(entry.info.st_mode) && *step == WalkStep::descend) {
      // Recursion depth equals tree depth; an error from any depth returns at once without
      // visiting the remaining siblings.
      if (Status walked = walk_below(entry, visit); !walked) return walked;
    }
  }
  return {};
}

}  // namespace

std::string join_shown(const std::string& shown_root, const std::string& relative) {
  // ("", "") gives ".", (".", "x") gives "x", ("src/", "x") gives "src/x" and ("src", "x") gives
  // "src/x".
  if (relative.empty()) return shown_root.empty() ? "." : shown_root;
  if (shown_root.empty() || shown_root == ".") return relative;
  if (shown_root.back() == '/') return shown_root + relative;
  return shown_root + "/" + relative;
}

Status walk_tree(const std::filesystem::path& root, const std::string& shown_root, const WalkVisitor& visit) {
  WalkEntry entry;
  entry.location = root;
  entry.shown_path = join_shown(shown_root, "");
  // stat, not lstat, so a root that is a link is followed to its target.
  if (::stat(root.c_str(), &entry.info) != 0) return system_error("stat " + entry.shown_path, errno);
  auto step = visit(entry);
  if (!step) return step.error();
  if (S_ISDIR(entry.info.st_mode) && *step == WalkStep::descend) return walk_below(entry, visit);
  return {};
}

}  // namespace rirederud::project::zip
