#pragma once

#include <filesystem>
#include <string>

namespace rirederud {

// Lexical clean-up of a slash-separated path: repeated separators and "."
// elements go, ".." removes the element before it where there is one, a
// trailing separator goes; an empty result is ".".
std::string clean_path(const std::string& path);

// The two paths joined with one separator and cleaned; an empty part is left out.
std::string join_paths(const std::string& first, const std::string& second);

// An absolute path as it is; a relative one below `working_directory`.
std::filesystem::path resolve_against(const std::filesystem::path& working_directory,
                                      const std::filesystem::path& path);

}  // namespace rirederud
