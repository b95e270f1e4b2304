#pragma once

#include <optional>

#include "core/context.h"
#include "credentials/key_file.h"

namespace rirederud::commands {

// Set and not empty, it stands in for the key file (CI machines, containers).
inline constexpr const char* api_key_variable = "RIREDERUD_API_KEY";

// What every command that needs the key does first. The key comes from
// RIREDERUD_API_KEY when that is set and not empty, and the key file is then
// not read; otherwise from the key file. Nothing when neither gives a key: a
// missing HOME is reported on standard output as "Error getting home
// directory: ..." and any other cause on standard error, with a pointer to the
// command that stores the key. The key itself is never printed.
std::optional<credentials::Config> load_key_file(Context& context);

// Whether the key is taken from RIREDERUD_API_KEY rather than the key file.
bool key_comes_from_environment(const Context& context);

}  // namespace rirederud::commands
