#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devservice/api/api_context.h"

namespace rirederud::devservice {

using ApiHandler = void (*)(const ApiContext& api, const ApiCall& call, httplib::Response& response);

// One call of the API: its method, its path (a pattern when it has
// parameters, read from the request's matches) and the function answering it.
struct ApiRoute {
  std::string_view method;
  std::string path;
  ApiHandler handler;
};

// Every call of the API.
const std::vector<ApiRoute>& api_routes();

// Answers one request of `route`: checks the caller's API key, then lets the
// route's handler answer.
void answer_api_call(const ApiRoute& route, const ApiContext& api, const httplib::Request& request,
                     httplib::Response& response);

}  // namespace rirederud::devservice
