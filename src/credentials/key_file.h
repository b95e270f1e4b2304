#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace rirederud::credentials {

// The key file's record.
struct Config {
  // Exactly the bytes the user typed, never trimmed.
  std::string api_key;
  std::string env;
};

inline constexpr const char* key_file_name = ".rirederud";
inline constexpr const char* key_file_env_value = "rirederud";

// <home>/.rirederud, cleaned; a relative home is taken from the working
// directory. Fails with "$HOME is not defined" when `home` is empty (HOME
// unset or empty).
Result<std::filesystem::path> key_file_location(const std::string& home,
                                                const std::filesystem::path& working_directory);

// Decodes the key file leniently: unknown keys are ignored, a scalar is taken
// as the text written in the file whatever type it looks like, null or a
// missing key gives the empty text, and an empty document gives an empty
// record. A list or mapping where text belongs, or text that is not YAML, fails.
Result<Config> decode_key_file(const std::string& text);

Result<Config> read_key_file(const std::filesystem::path& location);

// Creates the directory when missing and replaces the key file atomically.
Status write_key_file(const std::filesystem::path& location, const Config& config);

}  // namespace rirederud::credentials
