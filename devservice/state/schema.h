#pragma once

#include <string_view>

namespace rirederud::devservice {

// The statements that create the service's tables, from schema.sql, built in.
std::string_view schema_sql();

}  // namespace rirederud::devservice
