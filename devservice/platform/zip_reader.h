#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace rirederud::devservice {

struct ZipEntry {
  std::string name;
  bool is_directory = false;
  std::string content;
};

struct ZipLimits {
  std::size_t max_entries = 10000;
  // Total of all inflated contents; guards against archives that expand without bound.
  std::size_t max_total_bytes = 64 * 1024 * 1024;
};

// Reads every entry of a zip archive held in memory, inflating stored and
// deflated entries and checking their CRC-32. Entry names that could escape a
// folder they were unpacked into (absolute, "..", backslashes, drive letters)
// make the whole archive invalid.
Result<std::vector<ZipEntry>> read_zip(std::string_view archive, const ZipLimits& limits = {});

// True when the name is a relative path that stays inside the folder it is unpacked into.
bool is_safe_entry_name(std::string_view name);

}  // namespace rirederud::devservice
