/*
 * Declares the token command, which reports through the context and returns an exit status.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::service {

ExitStatus get_token(Context& context);

}  // namespace rirederud::service
