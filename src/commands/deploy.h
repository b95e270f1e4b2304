#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::commands {

struct DeployOptions {
  std::string zip_file;
  bool wait = false;
};

// Uploads the zip archive and reports what the service answered; with `wait`,
// then follows the deployment until it is ready.
ExitStatus deploy_function(Context& context, const DeployOptions& options);

}  // namespace rirederud::commands
