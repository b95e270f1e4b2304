#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace rirederud {

// The operating system's description of an errno value, starting lower case so
// it reads well after a colon.
std::string system_error_text(int error_number);

// "<what>: <description of error_number>", the usual report of a failed call.
Error system_error(std::string_view what, int error_number);

}  // namespace rirederud
