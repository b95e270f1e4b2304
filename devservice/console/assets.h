#pragma once

#include <string_view>
#include <vector>

namespace rirederud::devservice {

// The console's style sheet and script, built into the service from
// devservice/console/assets/ so it needs no files beside it.
struct ConsoleAsset {
  std::string_view name;
  std::string_view content_type;
  std::string_view content;
};

const std::vector<ConsoleAsset>& console_assets();

}  // namespace rirederud::devservice
