#pragma once

#include <string>

namespace rirederud::project::templates {

// The operating system's description of an errno value, starting lower case so
// it reads well after a colon.
std::string system_error_text(int error_number);

}  // namespace rirederud::project::templates
