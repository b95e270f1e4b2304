#pragma once

#include <string_view>

#include "core/result.h"
#include "devservice/state/store.h"

namespace rirederud::devservice {

// Reads a function's spec file and checks it the way the platform does; the
// error text says what is wrong with it.
Result<FunctionRelease> read_release_spec(std::string_view spec_text);

}  // namespace rirederud::devservice
