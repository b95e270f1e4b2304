/*
 * Supplies the steps of packing a project folder into its zip archive: the short name read from
 * the spec file, the archive's name, the path checks, then the writing. write_archive packs into a
 * pending file beside the target and places it only after packing succeeds. The packer is told to
 * skip the pending file and any existing target, so the archive does not pack itself when the
 * target lies inside the source.
 */
#include "project/packaging.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/path_text.h"
#include "core/system_error.h"
#include "functionspec/spec_file.h"
#include "project/zip/packer.h"

namespace rirederud::project::packaging {

const std::vector<std::string>& excluded_words() {
  static const std::vector<std::string> words = {".git", ".idea", "vendor", "node_modules", ".temp-repo"};
  return words;
}

std::string clean_source_text(const std::string& text) { return text.empty() ? text : clean_path(text); }

std::string zip_file_name(std::string_view short_name) {
  std::string name;
  // Every space and underscore goes: "my_fn v2" gives "myfnv2.zip".
  for (char c : std::string(short_name) + ".zip") {
    if (c != ' ' && c != '_') name.push_back(c);
  }
  return name;
}

Result<std::string> read_short_name(const std::filesystem::path& project_dir) {
  auto text =
      read_regular_file(project_dir / functionspec::spec_file_name, functionspec::max_spec_file_bytes);
  if (!text) return with_context("failed to open spec file", text.error());
  auto spec = functionspec::decode_spec(*text);
  if (!spec) return with_context("failed to unmarshal spec file", spec.error());
  if (spec->short_name.empty())
    return make_error("the spec file gives no shortname to name the archive after");
  return spec->short_name;
}

Status validate_paths(const std::filesystem::path& source, const std::string& source_text,
                      const std::filesystem::path& target, const std::string& target_text, bool overwrite) {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) {
    // A missing path or parent gets a plain message; other stat failures carry errno.
    if (errno == ENOENT || errno == ENOTDIR)
      return make_error("source directory " + source_text + " does not exist");
    return system_error("stat " + source_text, errno);
  }
  if (!S_ISDIR(info.st_mode)) return make_error("source " + source_text + " is not a directory");
  // lstat judges a symbolic link itself, not what it points to; any failure counts as no target.
  if (::lstat(target.c_str(), &info) != 0) return {};
  if (!overwrite) return make_error("target zip file " + target_text + " already exists");
  // A directory is refused even with overwrite.
  if (S_ISDIR(info.st_mode)) return make_error("target zip file " + target_text + " is a directory");
  return {};
}

Status write_archive(const ArchiveRequest& request) {
  auto archive = PendingFile::create_beside(request.target, 0666);
  if (!archive) return archive.error();
  zip::PackOptions options;
  options.top_folder = request.top_folder;
  options.exclude_patterns = excluded_words();
  options.threads = request.threads;
  options.stop_requested = request.stop_requested;
  struct stat info {};
  // Files are matched by device and inode, so a path written another way is still skipped.
  if (::fstat(archive->fd(), &info) == 0) options.skip.push_back({info.st_dev, info.st_ino});
  if (::stat(request.target.c_str(), &info) == 0) options.skip.push_back({info.st_dev, info.st_ino});

  if (Status packed = zip::pack_tree(request.source, request.source_text, archive->fd(), options); !packed)
    return packed;
  Status placed = archive->place(request.overwrite ? Placement::replace : Placement::keep_existing);
  // A target that appeared after validate_paths is reported by its file name, as the check would
  // have.
  if (!placed && placed.error().message == target_exists_message)
    return make_error("target zip file " + request.target.filename().string() + " already exists");
  return placed;
}

}  // namespace rirederud::project::packaging
