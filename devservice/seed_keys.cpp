/*
 * Reads account keys for seeding from a regular file of at most max_key_file_bytes. It also notes
 * whether the file's mode lets group or other users read it.
 */
#include "devservice/seed_keys.h"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include "core/file_io.h"
#include "core/system_error.h"

namespace rirederud::devservice {

namespace {

constexpr std::size_t max_key_file_bytes = 64 * 1024;

std::string trimmed(const std::string& line) {
  const char* blanks = " \t\r\n";
  auto first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // find_last_not_of cannot fail here, because a non-blank character exists at first.
  return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

}  // namespace

Result<SeedKeyFile> read_seed_key_file(const std::filesystem::path& path) {
  FileHandle file(open_to_read(path));
  if (file.get() < 0) return system_error("open " + path.string(), errno);
  // The mode bits come from the same open descriptor that is then read, so the permission flag
  // describes that very file.
  struct stat facts {};
  if (::fstat(file.get(), &facts) != 0) return system_error("read " + path.string(), errno);
  auto text = read_regular(file.get(), max_key_file_bytes);
  if (!text) return with_context("read " + path.string(), text.error());

  SeedKeyFile keys;
  keys.readable_by_others = (facts.st_mode & (S_IRGRP | S_IROTH)) != 0;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (auto key = trimmed(line); !key.empty()) keys.keys.push_back(std::move(key));
  }
  // A file holding only blank lines is an error, not an empty key list.
  if (keys.keys.empty()) return make_error(path.string() + " holds no key");
  return keys;
}

}  // namespace rirederud::devservice
