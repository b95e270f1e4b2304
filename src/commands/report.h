#pragma once

#include <string_view>

#include "core/context.h"

namespace rirederud::commands {

// Writes one line to standard error in the form every command uses:
// "<program name>: <message>". Standard output is flushed first so that the
// two streams keep their order on a shared terminal.
void report_error(Context& context, std::string_view message);

}  // namespace rirederud::commands
