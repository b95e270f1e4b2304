#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace rirederud::credentials {

// Replaces the file with the bytes so that a reader sees either the old or the
// new content, never a part: the bytes go to a temporary file in the same
// directory, are flushed to disk, and the temporary file is renamed over the
// target. A new file gets `new_file_mode`; an existing one keeps its mode.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                               mode_t new_file_mode);

}  // namespace rirederud::credentials
