#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/result.h"

namespace rirederud::devservice {

struct ServiceOptions {
  std::string host = "127.0.0.1";
  // 0 picks a free port; the port in use is printed on standard output.
  int port = 0;
  // Empty: a fresh database file in the temporary directory, removed on exit.
  std::string database_path;
  std::vector<std::string> seed_keys;
  // The poll of a deployment operation that first reads DEPLOYED.
  int ready_after = 2;
  std::size_t max_upload_bytes = 32 * 1024 * 1024;
  bool show_help = false;
};

Result<ServiceOptions> parse_options(const std::vector<std::string>& arguments);

extern const char* const usage_text;

}  // namespace rirederud::devservice
