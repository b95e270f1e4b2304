#pragma once

#include <string_view>

#include "core/context.h"
#include "core/result.h"

namespace rirederud::commands {

// Writes one line to standard error in the form every command uses:
// "<program name>: <message>". Standard output is flushed first so that the
// two streams keep their order on a shared terminal.
void report_error(Context& context, std::string_view message);

// The error's detail, when it has one, as a line of its own on standard
// error, controls escaped since it came from elsewhere.
void report_detail(Context& context, const Error& error);

}  // namespace rirederud::commands
