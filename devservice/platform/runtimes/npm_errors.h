#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace rirederud::devservice {

// The one line that says why npm failed, from what it printed: its error
// code and, when it names one, the package ("npm error E404 for
// left-pad@^9.0.0"); empty when the output names no code.
std::string npm_verdict(std::string_view output);

// A failed npm step's error with the pointer to npm's own log file (a path in
// the service's cache that no one else reads) left out and the verdict last.
Error with_npm_verdict(const Error& failed);

}  // namespace rirederud::devservice
