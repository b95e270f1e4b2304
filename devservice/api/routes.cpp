#include "devservice/api/routes.h"

#include <string_view>

#include "devservice/api/handlers.h"
#include "devservice/http/replies.h"
#include "service/records/api.h"

namespace rirederud::devservice {

namespace {

using ApiHandler = void (*)(const ApiContext& api, const ApiCall& call, Response& response);

// One call of the API: its method, its path (a pattern when it has
// parameters, read from the request's matches) and the function answering it.
struct ApiRoute {
  std::string_view method;
  std::string path;
  ApiHandler handler;
};

std::vector<ApiRoute> api_routes() {
  return {
      {"GET", std::string(api::token_path), answer_token},
      {"POST", std::string(api::users_path), create_user},
      {"GET", std::string(api::users_path), list_users},
      {"GET", std::string(api::library_path), list_library},
      {"GET", api::library_item_path("(.+)"), show_library_item},
      {"GET", std::string(api::bad_builds_path), list_bad_builds},
      {"DELETE", std::string(api::bad_builds_path), remove_bad_build},
      {"GET", std::string(api::exists_path), check_function_exists},
      {"POST", std::string(api::upload_path), accept_upload},
      {"GET", api::operation_status_path("([^/]+)", "([^/]+)"), report_operation_status},
  };
}

std::optional<AccountId> caller_account(const ApiContext& api, const Request& request) {
  return api.store.account_for_key(request.header(api::key_header));
}

Response unknown_key_reply() {
  Response response;
  send_error(response, 401, "unknown or missing API key");
  return response;
}

}  // namespace

std::vector<Route> api_http_routes(const ApiContext& api, std::size_t max_upload_bytes) {
  std::vector<Route> routes;
  for (const ApiRoute& call : api_routes()) {
    Route route;
    route.method = std::string(call.method);
    route.pattern = call.path;
    // The check before the body cannot hand the account on, so the key is
    // looked up again, and refused if it went away while the body was read.
    route.handler = [&api, handler = call.handler](const Request& request, Response& response) {
      auto account = caller_account(api, request);
      if (!account) {
        response = unknown_key_reply();
        return;
      }
      handler(api, ApiCall{*account, request}, response);
    };
    route.admit = [&api](const Request& request) -> std::optional<Response> {
      if (caller_account(api, request)) return std::nullopt;
      return unknown_key_reply();
    };
    if (call.handler == accept_upload) route.body_limit = max_upload_bytes;
    routes.push_back(std::move(route));
  }
  return routes;
}

}  // namespace rirederud::devservice
