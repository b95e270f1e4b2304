/*
 * Declares the command that prompts for the secret key and stores it.
 */
#pragma once

#include "core/context.h"

namespace rirederud::commands {

ExitStatus get_api_key(Context& context);

}  // namespace rirederud::commands
