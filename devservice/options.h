#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/result.h"
#include "devservice/platform/gateway.h"
#include "devservice/platform/sandbox.h"

namespace rirederud::devservice {

struct ServiceOptions {
  std::string host = "127.0.0.1";
  // 0 picks a free port; the port in use is printed on standard output.
  int port = 0;
  // Empty: a fresh database file in the temporary directory, removed on exit.
  std::string database_path;
  // Keys to create an account for each: given in process, or read by main
  // from the seed key files and the environment.
  std::vector<std::string> seed_keys;
  std::vector<std::string> seed_key_files;
  // Empty: a fresh temporary folder, removed on exit. Unpacked versions, their
  // builds and the build caches live here.
  std::string state_directory;
  // The poll of a deployment operation that first reads DEPLOYED (once its
  // build succeeded).
  int ready_after = 1;
  // How long a status poll waits for a build still running.
  std::chrono::milliseconds status_hold = std::chrono::seconds(25);
  // What an instance and a call of each size may use, and how long an idle
  // instance stays.
  GatewayOptions instances;
  // Whether builds and instances run in a bubblewrap sandbox.
  SandboxMode sandbox = SandboxMode::automatic;
  // Empty: found from the executable's location.
  std::string adapters_directory;
  std::size_t max_upload_bytes = 32 * 1024 * 1024;
  bool show_help = false;
};

Result<ServiceOptions> parse_options(const std::vector<std::string>& arguments);

extern const char* const usage_text;

}  // namespace rirederud::devservice
