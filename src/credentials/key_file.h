#pragma once

#include <filesystem>
#include <string>

#include "core/context.h"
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

// $HOME/.rirederud, cleaned; a relative HOME is taken from the working
// directory. Fails with "$HOME is not defined" when HOME is unset or empty.
Result<std::filesystem::path> key_file_location(const Context& context);

// Decodes the key file leniently: unknown keys are ignored, a scalar is taken
// as the text written in the file whatever type it looks like, null or a
// missing key gives the empty text, and an empty document gives an empty
// record. A list or mapping where text belongs, or text that is not YAML, fails.
Result<Config> decode_key_file(const std::string& text);

Result<Config> read_key_file(const std::filesystem::path& location);

// Creates the directory when missing and replaces the key file atomically.
Status write_key_file(const std::filesystem::path& location, const Config& config);

}  // namespace rirederud::credentials
