#pragma once

#include <optional>

#include "core/context.h"
#include "credentials/key_file.h"

namespace rirederud::commands {

// What every command that needs the key does first. Nothing when the key file
// cannot be read: a missing HOME is reported on standard output as
// "Error getting home directory: ..." and any other cause on standard error,
// with a pointer to the command that stores the key.
std::optional<credentials::Config> load_key_file(Context& context);

}  // namespace rirederud::commands
