#pragma once

#include <string>
#include <vector>

namespace rirederud::devservice::testing {

struct ZipFixtureEntry {
  std::string name;
  std::string content;
  bool deflate = true;
};

// A minimal zip archive in memory, enough to feed the service crafted uploads
// (including names no well-behaved writer would produce).
std::string build_zip(const std::vector<ZipFixtureEntry>& entries);

}  // namespace rirederud::devservice::testing
