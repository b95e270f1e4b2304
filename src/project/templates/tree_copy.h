#pragma once

#include <filesystem>
#include <functional>

#include "core/result.h"

namespace rirederud::project::templates {

// Copies the tree under `source` into `destination`, depth first in name order.
// Directories are made with the source directory's permission bits (less the
// umask) and existing ones are kept as they are; files are copied byte for byte
// into files opened with 0666 (less the umask), an existing file being
// truncated and keeping its permission bits; symbolic links are made again as
// links with the same target text and are never read through. The first
// failure stops the copy; what was copied stays. `stop_requested`, when set,
// is asked between entries.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                 const std::function<bool()>& stop_requested = {});

// Copies the bytes of one regular file as copy_tree does.
Status copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace rirederud::project::templates
