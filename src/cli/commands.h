#pragma once

#include "cli/command_tree.h"

namespace rirederud::cli {

// The program's command tree; its top level holds the commands.
const CommandSpec& command_table();

}  // namespace rirederud::cli
