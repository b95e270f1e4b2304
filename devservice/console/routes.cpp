#include "devservice/console/routes.h"

#include <httplib.h>

#include <array>

#include "devservice/console/layout.h"
#include "devservice/console/pages.h"

namespace rirederud::devservice {

namespace {

using SignedInPage = void (*)(const ConsoleContext&, const ConsoleRequest&, httplib::Response&);

struct SignedInRoute {
  const char* method;
  const char* path;
  SignedInPage page;
};

// A function is named by its name or its id, each one path segment.
constexpr std::array<SignedInRoute, 11> signed_in_routes{{
    {"GET", "/console/?", show_functions},
    {"GET", "/console/functions", show_functions},
    {"GET", "/console/function/([^/]+)/?", show_function},
    {"POST", "/console/function/([^/]+)/try", try_function},
    {"GET", "/console/function/([^/]+)/logs", send_function_logs},
    {"GET", "/console/function/([^/]+)/metering", send_function_metering},
    {"GET", "/console/builds", show_bad_builds},
    {"GET", "/console/profile", show_profile},
    {"POST", "/console/profile/key", reveal_key},
    {"POST", "/console/logout", sign_out},
    // Anything else under /console, once signed in.
    {"GET", "/console/.*", show_missing_page},
}};

void answer_signed_in(const ConsoleContext& console, const SignedInRoute& route,
                      const httplib::Request& request, httplib::Response& response) {
  add_security_headers(response);
  auto session =
      console.sessions.find(request_cookie(request, session_cookie), std::chrono::steady_clock::now());
  bool is_get = request.method == "GET";
  if (!session) {
    if (is_get && !request.path.ends_with("/logs") && !request.path.ends_with("/metering")) {
      return redirect(response, "/console/login");
    }
    send_page(
        response, 401,
        page_html("Signed out", nullptr, "<p>Sign in first: <a href=\"/console/login\">sign in</a>.</p>"));
    return;
  }
  ConsoleRequest call{request, *session};
  if (!is_get && !same_secret(call.field("csrf"), session->csrf_token)) {
    return send_problem(
        response, &call, 403,
        "This form has expired or did not come from the console; reload the page and try again.");
  }
  route.page(console, call, response);
}

}  // namespace

void install_console_routes(httplib::Server& server, const ConsoleContext& console) {
  // The open routes come first: the last signed-in route takes every other path.
  server.Get("/console/login", [&console](const httplib::Request& request, httplib::Response& response) {
    add_security_headers(response);
    show_login(console, request, response);
  });
  server.Post("/console/login", [&console](const httplib::Request& request, httplib::Response& response) {
    add_security_headers(response);
    sign_in(console, request, response);
  });
  server.Get("/console/assets/([a-z]+\\.[a-z]+)",
             [&console](const httplib::Request& request, httplib::Response& response) {
               add_security_headers(response);
               send_asset(console, request, response);
             });
  for (const auto& route : signed_in_routes) {
    auto handler = [&console, &route](const httplib::Request& request, httplib::Response& response) {
      answer_signed_in(console, route, request, response);
    };
    if (std::string_view(route.method) == "GET") {
      server.Get(route.path, handler);
    } else {
      server.Post(route.path, handler);
    }
  }
}

}  // namespace rirederud::devservice
