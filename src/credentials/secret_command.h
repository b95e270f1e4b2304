/*
 * Declares get_api_key, which takes a command Context and answers with an ExitStatus.
 */
#pragma once

#include <string>

#include "core/context.h"

namespace rirederud::credentials {

ExitStatus get_api_key(Context& context);

}  // namespace rirederud::credentials
