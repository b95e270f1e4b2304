/*
 * Walks a directory tree and feeds each entry to a Pipeline in walk order, so the archive's
 * entries follow the walk. TreePacker::visit chooses the handling for each entry. Skipped files
 * and excluded paths are left out, and directories become bare records. Symbolic links store their
 * target text. Regular files either go to a worker that reads them whole, or are read here, whole
 * or in pieces of piece_size bytes, each piece primed with the bytes before it. The stop callback
 * is polled before each entry and each piece, and its answer is kept so pack knows whether to wait
 * for earlier entries before reporting a failure.
 */
#include "project/zip/packer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/file_io.h"
#include "core/system_error.h"
#include "project/zip/deflate.h"
#include "project/zip/file_reading.h"
#include "project/zip/format.h"
#include "project/zip/pipeline.h"
#include "project/zip/tree_walk.h"

namespace rirederud::project::zip {
namespace {

// Called only after exactly `size` bytes were read; a file that grew or shrank since then would
// otherwise be stored with a length that no longer matches it.
Status check_size_unchanged(int fd, std::uint64_t size, const std::string& shown_path) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return system_error("stat " + shown_path, errno);
  if (static_cast<std::uint64_t>(now.st_size) != size) return changed_size(shown_path);
  return {};
}

class TreePacker {
 public:
  TreePacker(int fd, const PackOptions& options)
      : options_(options), pipeline_(fd, thread_count(options.threads), options.read_ahead_limit) {}

  Status pack(const std::filesystem::path& root, const std::string& shown_root) {
    Status walked = walk_tree(root, shown_root, [this](const WalkEntry& entry) { return visit(entry); });
    if (!walked) {
      // An entry added before the one that failed may have failed as well,
      // when a worker read it; the first failure in walk order is the one told.
      Status earlier = interrupted_ ? Status{} : pipeline_.drain();
      pipeline_.abort();
      // Returns the walk's own error when the pipeline had none, else the earlier pipeline error.
      // After a stop request, queued entries are not waited for and the walk's interrupted error
      // is returned at once.
      return earlier ? walked : earlier;
    }
    return pipeline_.finish();
  }

 private:
  static unsigned thread_count(unsigned requested) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
    if (requested != 0) return requested;
    return std::max(1u, std::thread::hardware_concurrency());
  }

  bool skipped(const WalkEntry& entry) const {
    const bool is_skipped_file =
        std::any_of(options_.skip.begin(), options_.skip.end(), [&](const FileIdentity& id) {
          return id.device == entry.info.st_dev && id.inode == entry.info.st_ino;
        });
    if (is_skipped_file) return true;
    // The root (empty relative path) can be dropped only by identity, never by a pattern. Patterns
    // match anywhere as plain substrings, so "tmp" also drops "a/tmpfile".
    if (entry.relative.empty()) return false;
    return std::any_of(
        options_.exclude_patterns.begin(), options_.exclude_patterns.end(),
        [&](const std::string& pattern) { return entry.relative.find(pattern) != std::string::npos; });
  }

  EntryInfo entry_info(const WalkEntry& entry) const {
    EntryInfo info;
    info.name = options_.top_folder + "/" + entry.relative;
    // The root's name already ends in "/" since relative is empty. With top_folder "proj": the
    // root gives "proj/", directory "src" gives "proj/src/", file "src/a.c" gives "proj/src/a.c".
    if (S_ISDIR(entry.info.st_mode) && !entry.relative.empty()) info.name += "/";
    info.mode = static_cast<std::uint32_t>(entry.info.st_mode) & 0xFFFFu;
    info.modified = entry.info.st_mtim.tv_sec;
    info.method = S_ISDIR(entry.info.st_mode) ? method_stored : method_deflated;
    return info;
  }

  bool stopping() {
    // Kept in a member so pack can tell an interruption from other walk failures.
    interrupted_ = options_.stop_requested && options_.stop_requested();
    return interrupted_;
  }

  Result<WalkStep> visit(const WalkEntry& entry) {
    if (stopping()) return make_error("interrupted");
    // A skipped directory is not descended into, so its whole subtree is left out.
    if (skipped(entry)) return WalkStep::skip;
    EntryInfo info = entry_info(entry);
    Status added;
    if (S_ISDIR(entry.info.st_mode)) {
      added = pipeline_.add_directory(info);
    } else if (S_ISLNK(entry.info.st_mode)) {
      added = pack_link(entry, info);
    } else if (S_ISREG(entry.info.st_mode)) {
      added = pack_file(entry, info);
    } else {
      return make_error("cannot pack " + entry.shown_path +
                        ": not a regular file, directory or symbolic link");
    }
    if (!added) return added.error();
    return WalkStep::descend;
  }

  // A link is stored as itself: its target's text is the entry's data.
  Status pack_link(const WalkEntry& entry, const EntryInfo& info) {
    // One byte more than st_size, because a buffer that readlink fills completely may hold a
    // cut-off target; a negative size counts as 0.
    std::string target(static_cast<std::size_t>(std::max<off_t>(entry.info.st_size, 0)) + 1, '\0');
    for (;;) {
      const ssize_t length = ::readlink(entry.location.c_str(), target.data(), target.size());
      if (length < 0) return system_error("readlink " + entry.shown_path, errno);
      // A result shorter than the buffer is the whole target. E.g. st_size 10 but the link
      // replaced by a 20-byte target: 11 bytes come back, the buffer grows to 22, and the next
      // call returns 20.
      if (static_cast<std::size_t>(length) < target.size()) {
        target.resize(static_cast<std::size_t>(length));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (Status begun = pipeline_.begin_entry(info); !begun) return begun;
    PieceData data(target.size());
    std::copy(target.begin(), target.end(), data.data());
    return pipeline_.add_piece(std::move(data), {}, true, true);
  }

  Status pack_file(const WalkEntry& entry, EntryInfo info) {
    // Small files are left for a worker to open and read. The second test keeps such entries below
    // the Zip64 threshold, because their header is queued with zip64_sizes false and a worker
    // reads at most whole_limit bytes.
    if (static_cast<std::uint64_t>(entry.info.st_size) <= options_.whole_limit &&
        options_.whole_limit < zip64_size_threshold) {
      FileToRead file{entry.location.string(), entry.shown_path, options_.whole_limit};
      return pipeline_.add_file(info, std::move(file), static_cast<std::uint64_t>(entry.info.st_size));
    }
    // O_NOFOLLOW makes the open fail if the path was replaced by a symbolic link since the walk;
    // the fstat below checks that the opened file is still regular.
    FileHandle file(::open(entry.location.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return system_error("open " + entry.shown_path, errno);
    struct stat now {};
    if (::fstat(file.get(), &now) != 0) return system_error("stat " + entry.shown_path, errno);
    if (!S_ISREG(now.st_mode))
      return make_error("cannot pack " + entry.shown_path + ": it changed while packing");
    // The file is read up to the size seen now, so an entry's size class is
    // known before its header is written even if the file grows meanwhile.
    const auto size = static_cast<std::uint64_t>(now.st_size);
    info.zip64_sizes = needs_zip64_sizes(size);
    if (Status begun = pipeline_.begin_entry(info); !begun) return begun;
    // Reached when whole_limit is at or past the threshold, or when the file shrank since the
    // walk; the data is then read here and compressed as one stream.
    if (size <= options_.whole_limit) {
      auto data = read_up_to(file.get(), static_cast<std::size_t>(size), entry.shown_path);
      if (!data) return data.error();
      // A short read, or a size that differs afterwards, means the file changed while being read.
      if (data->size() != size) return changed_size(entry.shown_path);
      if (Status same = check_size_unchanged(file.get(), size, entry.shown_path); !same) return same;
      return pipeline_.add_piece(std::move(*data), {}, true, true);
    }
    // E.g. 2.5 MiB with piece_size 1 MiB gives pieces of 1, 1 and 0.5 MiB, the third marked last.
    std::uint64_t remaining = size;
    std::string dictionary;
    for (;;) {
      if (stopping()) return make_error("interrupted");
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, options_.piece_size));
      auto data = read_up_to(file.get(), wanted, entry.shown_path);
      if (!data) return data.error();
      // Each piece must be read in full; fewer bytes mean the file shrank.
      if (data->size() != wanted) return changed_size(entry.shown_path);
      remaining -= data->size();
      const bool last = remaining == 0;
      if (last) {
        if (Status same = check_size_unchanged(file.get(), size, entry.shown_path); !same) return same;
      }
      // The next dictionary is the last dictionary_size bytes of everything read so far. That is
      // this piece's tail when the piece is long enough, else the old dictionary followed by this
      // piece, trimmed from the front. It is built before the data is moved into the pipeline.
      std::string next_dictionary = data->size() >= dictionary_size ? std::string(data->last(dictionary_size))
                                                                    : dictionary + std::string(data->view());
      if (next_dictionary.size() > dictionary_size)
        next_dictionary.erase(0, next_dictionary.size() - dictionary_size);
      // Each piece is primed with the bytes that preceded it, so its output can refer back across
      // the piece boundary; the first piece gets an empty dictionary.
      if (Status added = pipeline_.add_piece(std::move(*data), std::move(dictionary), false, last); !added) {
        return added;
      }
      if (last) return {};
      dictionary = std::move(next_dictionary);
    }
  }

  // Held by reference, so the options must outlive the packer, as they do within pack_tree.
  const PackOptions& options_;
  Pipeline pipeline_;
  bool interrupted_ = false;
};

}  // namespace

Status pack_tree(const std::filesystem::path& root, const std::string& shown_root, int fd,
                 const PackOptions& options) {
  TreePacker packer(fd, options);
  return packer.pack(root, shown_root);
}

}  // namespace rirederud::project::zip
