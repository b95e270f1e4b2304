#pragma once

#include <string>
#include <vector>

#include "core/context.h"

namespace rirederud::cli {

// One whole run: banner, parse, dispatch. `arguments` excludes the program word.
// A refused command line or a help request gives ExitStatus::failed.
ExitStatus run(Context& context, const std::vector<std::string>& arguments);

// The banner and, for a build talking to a local service, the development-mode line.
void print_banner(Context& context);

}  // namespace rirederud::cli
