/*
 * Test helpers to read a whole file as bytes, and to write one, creating its folders and
 * optionally setting its mode.
 */
#include "support/files.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rirederud::testing {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // An unopened file yields nothing, so the result is empty.
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, std::string_view content, std::optional<mode_t> mode) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing before the check also catches errors from the final flush.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  // chmod after writing sets the exact mode, even on a file that already existed.
  if (mode && ::chmod(path.c_str(), *mode) != 0)
    throw std::runtime_error("cannot change the mode of " + path.string());
}

}  // namespace rirederud::testing
