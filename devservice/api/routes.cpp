#include "devservice/api/routes.h"

#include <httplib.h>

#include "devservice/api/handlers.h"
#include "devservice/http/replies.h"
#include "service/records/api.h"

namespace rirederud::devservice {

const std::vector<ApiRoute>& api_routes() {
  static const std::vector<ApiRoute> routes{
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
  return routes;
}

void answer_api_call(const ApiRoute& route, const ApiContext& api, const httplib::Request& request,
                     httplib::Response& response) {
  auto account = api.store.account_for_key(request.get_header_value(std::string(api::key_header)));
  if (!account) return send_error(response, 401, "unknown or missing API key");
  route.handler(api, ApiCall{*account, request}, response);
}

}  // namespace rirederud::devservice
