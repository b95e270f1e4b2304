/*
 * Options and entry point for zipping a project, with optional overwrite, deploy and wait.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::commands {

struct ZipOptions {
  std::string source;
  bool overwrite = false;
  bool deploy = false;
  bool wait = false;
};

ExitStatus zip_project_and_deploy(Context& context, const ZipOptions& options);

}  // namespace rirederud::commands
