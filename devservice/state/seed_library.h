#pragma once

#include <vector>

#include "devservice/state/store.h"

namespace rirederud::devservice {

// The public library every account sees: a handful of items with several
// versions, sizes, requirements with file and JSON schemas, and READMEs that
// use most of what the Markdown renderer knows.
std::vector<SeedItem> seed_library_items();

}  // namespace rirederud::devservice
