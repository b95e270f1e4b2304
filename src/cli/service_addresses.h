#pragma once

#include "core/context.h"
#include "core/result.h"

namespace rirederud::cli {

// The addresses this run talks to: the build's, each replaced by its variable
// (RIREDERUD_API_URL, RIREDERUD_CONSOLE_URL, RIREDERUD_TEMPLATES_URL) when that
// is set and not empty. A replacement must be an https:// address, or plain
// http:// on a loopback host, since the key travels with every call; the
// templates address may also be a file:// address or an absolute path of a
// local git repository. Trailing slashes of the service and console addresses
// are dropped, as paths are appended to them.
Result<BuildSettings> addresses_for_run(const BuildSettings& build, const Environment& environment);

}  // namespace rirederud::cli
