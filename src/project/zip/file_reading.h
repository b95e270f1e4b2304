#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "project/zip/piece_data.h"

namespace rirederud::project::zip {

// Reads from `fd` until `wanted` bytes are in or the file ends.
Result<PieceData> read_up_to(int fd, std::size_t wanted, const std::string& shown_path);

// Reads the regular file at `location` whole into `room`, which grows as
// needed and is kept for the next file. A file larger than `size_limit`, or
// one that is no longer a regular file, is refused as changed: it was seen
// otherwise when the tree was walked.
Result<std::string_view> read_whole_file(const std::string& location, const std::string& shown_path,
                                         std::size_t size_limit, PieceData& room);

// A file that shrank or grew while it was read would be archived cut short or
// truncated without a word; like careful archivers, packing stops instead.
Error changed_size(const std::string& shown_path);

}  // namespace rirederud::project::zip
