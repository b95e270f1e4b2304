/*
 * Declares the deploy command's options, the archive path and whether to wait for the deployment,
 * and its entry point.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::service {

struct DeployOptions {
  std::string zip_file;
  bool wait = false;
};

ExitStatus deploy_function(Context& context, const DeployOptions& options);

}  // namespace rirederud::service
