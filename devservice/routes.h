#pragma once

#include <cstddef>
#include <vector>

#include "devservice/http/exchange.h"
#include "devservice/http/route.h"

namespace rirederud::devservice {

struct ApiContext;
struct ConsoleContext;
class Gateway;

struct ServiceRoutes {
  std::vector<Route> routes;
  std::vector<StreamRoute> streams;
};

// The API's routes, the deployed functions' addresses and the console, side by
// side. Function calls stream through the gateway; the rest are read whole.
ServiceRoutes service_routes(const ApiContext& api, Gateway& gateway, const ConsoleContext& console,
                             std::size_t max_upload_bytes);

}  // namespace rirederud::devservice
