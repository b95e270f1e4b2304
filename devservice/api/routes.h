#pragma once

#include <cstddef>
#include <vector>

#include "devservice/api/api_context.h"
#include "devservice/http/route.h"

namespace rirederud::devservice {

// Every call of the API. Each route turns a request without a known API key
// away before its body is read; an upload may carry `max_upload_bytes`, any
// other call the route's default limit.
std::vector<Route> api_http_routes(const ApiContext& api, std::size_t max_upload_bytes);

}  // namespace rirederud::devservice
