/*
 * Builds the console's route table. The three open routes (the sign-in page, the sign-in post and
 * the assets) call their page directly. Each signed-in route goes through answer_signed_in, which
 * finds the session from its cookie, redirects or refuses when there is none, checks the form
 * token on each non-GET, and only then calls the page. Every handler adds the security headers
 * before it does anything else.
 */
#include "devservice/console/routes.h"

#include <array>

#include "devservice/console/layout.h"
#include "devservice/console/pages.h"

namespace rirederud::devservice {

namespace {

using SignedInPage = void (*)(const ConsoleContext&, const ConsoleRequest&, Response&);

// One signed-in page: its method, the path pattern it matches and the function that answers it.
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

void answer_signed_in(const ConsoleContext& console, const SignedInRoute& route, const Request& request,
                      Response& response) {
  // The headers are added first, so redirects and refusals carry them too.
  add_security_headers(response);
  // Finding the session also renews its idle time.
  auto session =
      console.sessions.find(request_cookie(request, session_cookie), std::chrono::steady_clock::now());
  bool is_get = request.method == "GET";
  if (!session) {
    // Only a GET other than the logs or metering reads is redirected. Those reads and every POST
    // get a 401 page; for example, GET /console/function/x/logs without a session gets a 401.
    if (is_get && !request.path.ends_with("/logs") && !request.path.ends_with("/metering")) {
      return redirect(response, "/console/login");
    }
    send_page(
        response, 401,
        page_html("Signed out", nullptr, "<p>Sign in first: <a href=\"/console/login\">sign in</a>.</p>"));
    return;
  }
  ConsoleRequest call{request, *session};
  // The token is read from the form body, so a POST that lacks it or carries another session's
  // token is refused with 403.
  if (!is_get && !same_secret(call.field("csrf"), session->csrf_token)) {
    return send_problem(
        response, &call, 403,
        "This form has expired or did not come from the console; reload the page and try again.");
  }
  route.page(console, call, response);
}

}  // namespace

std::vector<Route> console_routes(const ConsoleContext& console) {
  using OpenPage = void (*)(const ConsoleContext&, const Request&, Response&);
  // Captures console by reference, so the context must outlive the returned routes; page is
  // copied.
  auto open_route = [&console](std::string method, std::string pattern, OpenPage page) {
    Route route;
    route.method = std::move(method);
    route.pattern = std::move(pattern);
    route.handler = [&console, page](const Request& request, Response& response) {
      add_security_headers(response);
      page(console, request, response);
    };
    return route;
  };
  // The open routes come first: the last signed-in route takes every other path.
  std::vector<Route> routes{
      open_route("GET", "/console/login", show_login),
      open_route("POST", "/console/login", sign_in),
      open_route("GET", "/console/assets/([a-z]+\\.[a-z]+)", send_asset),
  };
  for (const auto& signed_in : signed_in_routes) {
    Route route;
    route.method = signed_in.method;
    route.pattern = signed_in.path;
    // signed_in refers into the static table, which lives as long as the program.
    route.handler = [&console, &signed_in](const Request& request, Response& response) {
      answer_signed_in(console, signed_in, request, response);
    };
    routes.push_back(std::move(route));
  }
  return routes;
}

}  // namespace rirederud::devservice
