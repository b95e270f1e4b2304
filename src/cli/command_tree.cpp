#include "cli/command_tree.h"

namespace rirederud::cli {

std::string option_display_name(const OptionSpec& option) {
  std::string name;
  if (option.short_name != 0) name = std::string("-") + option.short_name;
  if (!option.long_name.empty()) name += (name.empty() ? "--" : ", --") + option.long_name;
  return name;
}

}  // namespace rirederud::cli
