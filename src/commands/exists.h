/*
 * Options for checking a function name; the name is sent exactly as typed.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::commands {

struct ExistsOptions {
  std::string name;
};

ExitStatus check_if_function_exists(Context& context, const ExistsOptions& options);

}  // namespace rirederud::commands
