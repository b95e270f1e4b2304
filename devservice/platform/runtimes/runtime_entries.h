#pragma once

#include "devservice/platform/runtimes/runtime.h"

namespace rirederud::devservice {

// The entries of the runtime table, each defined in a file of its own.
extern const Runtime python_runtime;
extern const Runtime node_runtime;
extern const Runtime go_runtime;

}  // namespace rirederud::devservice
