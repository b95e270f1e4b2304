#pragma once

#include <string>
#include <vector>

#include "core/context.h"

namespace rirederud::cli {

// One whole run: banner, parse, dispatch. `arguments` excludes the program word.
ExitStatus run(Context& context, const std::vector<std::string>& arguments);

}  // namespace rirederud::cli
