/*
 * Declares the command that fetches and prints a service token.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::commands {

ExitStatus get_token(Context& context);

}  // namespace rirederud::commands
