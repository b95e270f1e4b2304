#include "project/packaging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "core/interrupt_watch.h"
#include "core/path_text.h"
#include "core/system_error.h"
#include "functionspec/spec_file.h"
#include "project/zip/packer.h"

namespace rirederud::project::packaging {
namespace {

struct TemporaryFile {
  std::filesystem::path path;
  int fd = -1;
};

// Created with mode 0666 less the umask, like any new file of the program.
Result<TemporaryFile> create_temporary_beside(const std::filesystem::path& target) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    std::filesystem::path candidate = target;
    candidate.replace_filename("." + target.filename().string() + suffix);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TemporaryFile{candidate, fd};
    if (errno != EEXIST) return system_error("create " + candidate.filename().string(), errno);
  }
  return make_error("create a temporary file beside " + target.string() + ": too many attempts");
}

Status move_into_place(const std::filesystem::path& from, const std::filesystem::path& to,
                       const std::string& target_text, bool overwrite) {
  if (!overwrite) {
    // Never replace an archive that appeared while this one was written.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return {};
    }
    if (errno == EEXIST) return make_error("target zip file " + target_text + " already exists");
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
      return system_error("create " + target_text, errno);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return system_error("replace " + target_text, errno);
  return {};
}

}  // namespace

const std::vector<std::string>& excluded_words() {
  static const std::vector<std::string> words = {".git", ".idea", "vendor", "node_modules", ".temp-repo"};
  return words;
}

std::string clean_source_text(const std::string& text) { return text.empty() ? text : clean_path(text); }

std::string zip_file_name(std::string_view short_name) {
  std::string name;
  for (char c : std::string(short_name) + ".zip") {
    if (c != ' ' && c != '_') name.push_back(c);
  }
  return name;
}

Result<std::string> read_short_name(const std::filesystem::path& project_dir) {
  auto text = functionspec::read_file_text(project_dir / functionspec::spec_file_name);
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
    if (errno == ENOENT || errno == ENOTDIR)
      return make_error("source directory " + source_text + " does not exist");
    return system_error("stat " + source_text, errno);
  }
  if (!S_ISDIR(info.st_mode)) return make_error("source " + source_text + " is not a directory");
  if (::lstat(target.c_str(), &info) != 0) return {};
  if (!overwrite) return make_error("target zip file " + target_text + " already exists");
  if (S_ISDIR(info.st_mode)) return make_error("target zip file " + target_text + " is a directory");
  return {};
}

Status write_archive(const ArchiveRequest& request) {
  // An interrupt stops packing and removes the temporary file; the signal is
  // raised again when the watch goes away.
  InterruptWatch interrupts;
  auto temporary = create_temporary_beside(request.target);
  if (!temporary) return temporary.error();
  zip::PackOptions options;
  options.top_folder = request.top_folder;
  options.exclude_patterns = excluded_words();
  options.threads = request.threads;
  options.stop_requested = [&interrupts] { return interrupts.requested(); };
  struct stat info {};
  if (::fstat(temporary->fd, &info) == 0) options.skip.push_back({info.st_dev, info.st_ino});
  if (::stat(request.target.c_str(), &info) == 0) options.skip.push_back({info.st_dev, info.st_ino});

  Status packed = zip::pack_tree(request.source, request.source_text, temporary->fd, options);
  if (::close(temporary->fd) != 0 && packed) packed = system_error("close the archive", errno);
  if (packed)
    packed = move_into_place(temporary->path, request.target, request.target.filename().string(),
                             request.overwrite);
  if (!packed) ::unlink(temporary->path.c_str());
  return packed;
}

}  // namespace rirederud::project::packaging
