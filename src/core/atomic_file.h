#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/file_io.h"
#include "core/result.h"

namespace rirederud {

// What to do when the target already exists at the moment the new file is put
// in its place.
enum class Placement {
  replace,
  // The target that appeared meanwhile wins; the new file is dropped. Used for
  // the archive, which must never overwrite a file the user did not name.
  keep_existing,
};

// A new file written under a temporary name beside its target and moved into
// place only once it is complete, so that a reader sees the old content or the
// new one, never a part. Until `place` succeeds the temporary file is removed
// when the object goes away.
class PendingFile {
 public:
  // `mode` is the new file's mode, less the umask.
  static Result<PendingFile> create_beside(const std::filesystem::path& target, mode_t mode);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  int fd() const { return file_.get(); }
  const std::filesystem::path& temporary_path() const { return temporary_; }

  // Flushes the file to disk, closes it and moves it over the target; the
  // directory is flushed too, since the rename reaches the disk only with it.
  // Errors: "target exists" (keep_existing only) or the failed call.
  Status place(Placement placement);

 private:
  PendingFile(std::filesystem::path target, std::filesystem::path temporary, FileHandle file);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  FileHandle file_;
  bool placed_ = false;
};

// The message `PendingFile::place` returns when keep_existing finds a target.
inline constexpr std::string_view target_exists_message = "target exists";

enum class NewFileMode {
  less_umask,
  // Whatever the umask: for a file that holds a secret, which is also never
  // readable by others while it is written.
  exact,
};

// Replaces the file at `target` with `bytes` through a PendingFile. An
// existing target keeps its mode and must be a regular file.
Status replace_file(const std::filesystem::path& target, std::string_view bytes, mode_t new_file_mode,
                    NewFileMode rule);

}  // namespace rirederud
