/*
 * Creates a uniquely named directory under the system temporary directory and removes it, contents
 * included, on destruction.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace rirederud::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rirederud-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner permissions are restored first so a locked-down directory can still be removed; errors
  // are ignored.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace rirederud::testing
