#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace rirederud::devservice {

// What was found more open than it should be and made owner-only, one line each.
using PermissionWarnings = std::vector<std::string>;

// Makes the database file owner-only (0600): created so when missing, its
// mode narrowed (with a warning) when others could read or write it.
Status make_private_database(const std::filesystem::path& path, PermissionWarnings& warnings);

// The same for the state folder (0700), created with its parents when missing.
Status make_private_folder(const std::filesystem::path& path, PermissionWarnings& warnings);

}  // namespace rirederud::devservice
