#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace rirederud::devservice {

// The environment variable that may carry a key to seed an account with.
inline constexpr const char* seed_key_variable = "RIREDERUD_DEVSERVICE_SEED_KEY";

struct SeedKeyFile {
  std::vector<std::string> keys;
  // Set when users other than the owner may read the file.
  bool readable_by_others = false;
};

// Reads the keys of a seed key file: one key per line, blanks around them and
// empty lines ignored. Only a regular file of at most 64 KiB is read, so a
// device or a huge file cannot hold the service.
Result<SeedKeyFile> read_seed_key_file(const std::filesystem::path& path);

}  // namespace rirederud::devservice
