/*
 * Assembles the service's routes. The API's read-whole routes come first, followed by the
 * console's pages. One streaming route matches function addresses, checks the HTTP method, and
 * hands the call to the gateway.
 */
#include "devservice/routes.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "devservice/api/routes.h"
#include "devservice/console/console_context.h"
#include "devservice/console/routes.h"
#include "devservice/http/replies.h"
#include "devservice/platform/gateway.h"

namespace rirederud::devservice {

namespace {

// A function is called under its size's id and its own id, with any path below.
constexpr const char* function_address = R"(/(fn-[0-9a-f]+-[a-z]+)/(fn-[0-9a-f]+)(/.*)?)";
// The request methods a function may receive. Any other method is answered with 405 and never
// reaches the gateway.
constexpr std::array<std::string_view, 7> function_methods{"GET",   "HEAD",   "POST",   "PUT",
                                                           "PATCH", "DELETE", "OPTIONS"};

Awaitable<void> call_function(Gateway& gateway, Exchange& exchange) {
  const Request& request = exchange.request();
  if (std::find(function_methods.begin(), function_methods.end(), request.method) == function_methods.end()) {
    Response response;
    send_error(response, 405, "functions take GET, HEAD, POST, PUT, PATCH, DELETE and OPTIONS requests");
    co_await exchange.send(std::move(response));
    co_return;
  }
  // The three regex groups are the size id, the function id, and the optional path below them.
  co_await gateway.handle(exchange, request.matches[1], request.matches[2], request.matches[3]);
}

}  // namespace

ServiceRoutes service_routes(const ApiContext& api, Gateway& gateway, const ConsoleContext& console,
                             std::size_t max_upload_bytes) {
  ServiceRoutes service;
  service.routes = api_http_routes(api, max_upload_bytes);
  auto pages = console_routes(console);
  std::move(pages.begin(), pages.end(), std::back_inserter(service.routes));
  // The lambda holds gateway by reference, so the Gateway must outlive the returned routes.
  service.streams.push_back(
      {function_address, [&gateway](Exchange& exchange) { return call_function(gateway, exchange); }});
  return service;
}

}  // namespace rirederud::devservice
