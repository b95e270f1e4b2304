#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace rirederud::project::templates {

// The short name a function name gives: every space, then every underscore
// removed; nothing else changes.
std::string short_name_of(const std::string& function_name);

// Rewrites the quelmspec.json in `project_directory` with the short name of
// `function_name`, keeping every other field the template holds. Errors read
// "failed to read spec file: ...", "failed to unmarshal spec file: ..." or
// "failed to write updated spec file: ...".
Status rewrite_short_name(const std::filesystem::path& project_directory, const std::string& function_name);

}  // namespace rirederud::project::templates
