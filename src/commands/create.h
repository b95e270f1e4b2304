/*
 * Project creation options; `always` skips both the existing-folder check and the folder's
 * creation.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::commands {

struct CreateOptions {
  std::string name;
  std::string language;
  std::string destination;
  bool always = false;
};

ExitStatus create_project(Context& context, const CreateOptions& options);

}  // namespace rirederud::commands
