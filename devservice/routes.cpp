#include "devservice/routes.h"

#include <httplib.h>

#include <array>

#include "devservice/api/routes.h"
#include "devservice/console/console_context.h"
#include "devservice/console/routes.h"
#include "devservice/http/replies.h"
#include "devservice/log/log_sink.h"
#include "devservice/platform/gateway.h"

namespace rirederud::devservice {

namespace {

// A function is called under its size's id and its own id, with any path below.
constexpr const char* function_address = R"(/(fn-[0-9a-f]+-[a-z]+)/(fn-[0-9a-f]+)(/.*)?)";
constexpr std::array<std::string_view, 6> function_methods{"GET",   "POST",   "PUT",
                                                           "PATCH", "DELETE", "OPTIONS"};

void add_route(httplib::Server& server, std::string_view method, const std::string& path,
               httplib::Server::Handler handler) {
  if (method == "GET") server.Get(path, std::move(handler));
  if (method == "POST") server.Post(path, std::move(handler));
  if (method == "PUT") server.Put(path, std::move(handler));
  if (method == "PATCH") server.Patch(path, std::move(handler));
  if (method == "DELETE") server.Delete(path, std::move(handler));
  if (method == "OPTIONS") server.Options(path, std::move(handler));
}

std::string refusal_message(int status) {
  switch (status) {
    case 400:
      return "malformed request";
    case 404:
      return "no such endpoint";
    case 413:
      return "request body too large";
    case 414:
      return "request address too long";
    default:
      return "request refused";
  }
}

}  // namespace

void install_routes(httplib::Server& server, const ApiContext& api, Gateway& gateway,
                    const ConsoleContext& console, LogSink& log) {
  for (const ApiRoute& route : api_routes()) {
    add_route(server, route.method, route.path,
              [&api, &route](const httplib::Request& request, httplib::Response& response) {
                answer_api_call(route, api, request, response);
              });
  }
  for (std::string_view method : function_methods) {
    add_route(server, method, function_address,
              [&gateway](const httplib::Request& request, httplib::Response& response) {
                gateway.handle(request, response, request.matches[1].str(), request.matches[2].str(),
                               request.matches[3].str());
              });
  }

  install_console_routes(server, console);

  // Requests no route answered, and requests the server refused before routing
  // (oversized or truncated bodies), still get a JSON error body.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    send_error(response, response.status, refusal_message(response.status));
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    send_error(response, 500, "internal error");
  });
  // Function calls have their own line, written by the gateway.
  server.set_logger([&log](const httplib::Request& request, const httplib::Response& response) {
    if (request.path.starts_with("/fn-") && !request.matches.empty()) return;
    log.line(request.remote_addr + ' ' + request.method + ' ' + request.path + ' ' +
             std::to_string(response.status) + ' ' + std::to_string(response.body.size()));
  });
}

}  // namespace rirederud::devservice
