#pragma once

#include <string_view>

#include "core/result.h"

namespace rirederud::project {

// A project name or short name becomes a folder, an archive name and the top
// folder of every archive entry, so it must name one entry inside the folder
// it is used in: no "/" (nor a NUL, which would cut the path short), not empty,
// not "." or "..". `what` starts the message ("short name", "project name").
// The message quotes the name as it is; it is escaped where it is printed.
Status check_bare_name(std::string_view name, std::string_view what);

}  // namespace rirederud::project
