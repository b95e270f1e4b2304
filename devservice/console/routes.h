#pragma once

#include <vector>

#include "devservice/http/route.h"

namespace rirederud::devservice {

struct ConsoleContext;

// The console's pages under /console: sign-in, the signed-in pages (a GET
// without a session goes to the sign-in page, anything else is refused) and
// the assets. The order matters: the last route takes every path under
// /console the others leave.
std::vector<Route> console_routes(const ConsoleContext& console);

}  // namespace rirederud::devservice
