#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rirederud::testing {

// The bytes of a file; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

// Writes a file and the folders above it, with `mode` when one is given;
// throws when the file cannot be written, so a fixture never goes on half made.
void write_file(const std::filesystem::path& path, std::string_view content, std::optional<mode_t> mode = {});

}  // namespace rirederud::testing
