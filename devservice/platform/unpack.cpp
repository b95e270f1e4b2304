/*
 * Writes an upload's entries into a staging folder beside the target and renames it into place
 * only when every entry was written; any failure removes the staging folder instead.
 */
#include "devservice/platform/unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_io.h"
#include "core/system_error.h"

namespace rirederud::devservice {

namespace {

Status write_new_file(const std::filesystem::path& path, const std::string& content) {
  const std::string what = "cannot write " + path.filename().string();
  // O_EXCL and O_NOFOLLOW make the open fail when the name already exists or is a link, so a
  // duplicate entry fails the unpack rather than overwriting.
  FileHandle file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return system_error(what, errno);
  if (Status written = write_all(file.get(), content); !written) return with_context(what, written.error());
  return {};
}

Status write_tree(const std::vector<ZipEntry>& files, const std::filesystem::path& root) {
  for (const auto& file : files) {
    // Rejects a name that normalizes to nothing inside root or climbs out of it, e.g. a/../../x
    // becomes ../x.
    auto target = (root / file.name).lexically_normal();
    auto relative = target.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
      return make_error("entry leaves the function's folder: " + file.name);
    std::error_code error;
    if (file.is_directory) {
      std::filesystem::create_directories(target, error);
      if (error) return make_error("cannot create folder " + file.name + ": " + error.message());
      continue;
    }
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) return make_error("cannot create the folder of " + file.name + ": " + error.message());
    if (auto written = write_new_file(target, file.content); !written) {
      return make_error("cannot unpack " + file.name + ": " + written.error().message);
    }
  }
  return {};
}

}  // namespace

Status unpack_files(const std::vector<ZipEntry>& files, const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::exists(folder, error)) return make_error("folder already exists: " + folder.string());
  auto staging = folder;
  staging += ".unpacking";
  // A staging folder left by an earlier run is removed first so its old files cannot mix in.
  std::filesystem::remove_all(staging, error);
  std::filesystem::create_directories(staging, error);
  if (error) return make_error("cannot create " + staging.string() + ": " + error.message());
  if (auto written = write_tree(files, staging); !written) {
    std::filesystem::remove_all(staging, error);
    return written;
  }
  // The rename is the one step that makes the folder appear, already complete.
  std::filesystem::rename(staging, folder, error);
  if (error) {
    std::filesystem::remove_all(staging, error);
    return make_error("cannot move the unpacked files into place: " + error.message());
  }
  return {};
}

}  // namespace rirederud::devservice
