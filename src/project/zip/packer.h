#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace rirederud::project::zip {

// A file on disk by identity rather than by name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

struct PackOptions {
  // Every entry name starts with this folder and "/".
  std::string top_folder;
  // An entry whose path below the root contains one of these is left out,
  // a directory with everything in it.
  std::vector<std::string> exclude_patterns;
  // Files never packed, such as the archive being written.
  std::vector<FileIdentity> skip;
  // Asked before every entry and piece; packing stops when it says yes.
  std::function<bool()> stop_requested;
  // Compression threads; 0 means one per processor.
  unsigned threads = 0;
  // Files up to this size are compressed in one piece; larger ones in pieces
  // of `piece_size`. Both shape the output bytes.
  std::size_t whole_limit = 16 * 1024 * 1024;
  std::size_t piece_size = 1024 * 1024;
  // Memory for data waiting to be written at most: a piece counts twice its
  // size until it is compressed, for its input and output, then its output.
  // One piece always fits.
  std::size_t read_ahead_limit = 32 * 1024 * 1024;
};

// Packs the tree at `root` into a ZIP archive written to `fd`, in walk order;
// the bytes do not depend on the number of threads. `shown_root` is how the
// root appears in messages. On failure the descriptor holds an unfinished
// archive that the caller discards.
Status pack_tree(const std::filesystem::path& root, const std::string& shown_root, int fd,
                 const PackOptions& options);

}  // namespace rirederud::project::zip
