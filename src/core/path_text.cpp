/*
 * Lexical path helpers that never touch the file system: clean_path splits on slashes and rebuilds
 * the path from a stack of elements, and join_paths builds on it.
 */
#include "core/path_text.h"

#include <vector>

namespace rirederud {

std::string clean_path(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string> elements;
  size_t start = 0;
  // Uses <= so that the element after the last slash is still read; an empty one after a trailing
  // slash is skipped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A ".." pops a real element. At the root it is dropped ("/.." gives "/"), and in a relative
      // path with nothing to pop it is kept ("../a/../.." gives "../..").
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
      }
      continue;
    }
    elements.push_back(element);
  }
  std::string cleaned = rooted ? "/" : "";
  for (size_t index = 0; index < elements.size(); ++index) {
    if (index > 0) cleaned += '/';
    cleaned += elements[index];
  }
  return cleaned.empty() ? "." : cleaned;
}

std::filesystem::path resolve_against(const std::filesystem::path& working_directory,
                                      const std::filesystem::path& path) {
  return path.is_absolute() ? path : working_directory / path;
}

std::string join_paths(const std::string& first, const std::string& second) {
  if (first.empty()) return second.empty() ? std::string{} : clean_path(second);
  if (second.empty()) return clean_path(first);
  return clean_path(first + "/" + second);
}

}  // namespace rirederud
