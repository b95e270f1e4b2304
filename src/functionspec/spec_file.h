#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "functionspec/spec_record.h"

namespace rirederud::functionspec {

inline constexpr std::string_view spec_file_name = "quelmspec.json";
// A spec file is read whole; one larger than this is refused, not read.
inline constexpr std::size_t max_spec_file_bytes = 16 * 1024 * 1024;

// Decodes spec file content; the error is the JSON reader's description.
Result<QuelmSpec> decode_spec(std::string_view text);

// The spec file form: two-space indentation, no line feed at the end.
std::string encode_spec(const QuelmSpec& spec);

// Replaces the file at `path` with `spec` atomically: the text goes to a new
// file in the same directory that is then renamed over it, so a failure never
// leaves a half-written spec. An existing file keeps its permission bits; a
// new one gets 0644 less the umask.
Status write_spec_file(const std::filesystem::path& path, const QuelmSpec& spec);

}  // namespace rirederud::functionspec
