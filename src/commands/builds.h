/*
 * Entry points for listing bad builds and for cleaning one by its id; each returns the command's
 * exit status.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::commands {

struct CleanBadBuildsOptions {
  std::string build_id;
};

ExitStatus get_bad_builds(Context& context);
ExitStatus clean_bad_builds(Context& context, const CleanBadBuildsOptions& options);

}  // namespace rirederud::commands
