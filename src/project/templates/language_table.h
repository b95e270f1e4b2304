#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rirederud::project::templates {

// The top-level folder of the templates repository that holds the template for
// a language word. Words are matched exactly, case included.
std::optional<std::string> template_folder_for(std::string_view language);

}  // namespace rirederud::project::templates
