#pragma once

#include <sys/types.h>

#include <filesystem>

#include "core/result.h"

namespace rirederud {

// Makes `directory` and every missing parent with `mode` (less the umask). An
// existing directory is left as it is; anything else in the way fails.
Status make_directories(const std::filesystem::path& directory, mode_t mode);

}  // namespace rirederud
