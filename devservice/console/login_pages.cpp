/*
 * Handles signing in and out of the console, and the console's problem pages. The sign-in form is
 * guarded by a double-submit token: a fresh random token goes both into a cookie and into a hidden
 * field, and sign_in accepts the post only when the two match. A known API key opens a session,
 * and its cookie replaces the sign-in cookie. Signing out closes the session and expires its
 * cookie.
 */
#include "core/random.h"
#include "devservice/console/html.h"
#include "devservice/console/layout.h"
#include "devservice/console/pages.h"
#include "devservice/http/form.h"

namespace rirederud::devservice {

namespace {

// The sign-in form carries a token that must match a cookie set with it, so
// another site cannot sign a browser in to an account of its choosing.
void send_login_form(Response& response, int status, const std::string& problem) {
  // A new token is drawn for each form shown, including after a failed attempt, so the cookie
  // matches the last form sent.
  auto token = random_hex(16);
  if (!token)
    return send_problem(response, nullptr, 500, "cannot make a sign-in form: " + token.error().message);
  response.set_header("Set-Cookie", console_cookie(login_cookie, *token));
  std::string body = "<h1>Sign in</h1>";
  if (!problem.empty()) body += "<p class=\"problem\" role=\"alert\">" + escape_html(problem) + "</p>";
  body +=
      "<form method=\"post\" action=\"/console/login\" class=\"login\">" + csrf_field(*token) +
      "<label for=\"apikey\">API key</label><input id=\"apikey\" name=\"apikey\" type=\"password\" "
      "autocomplete=\"current-password\" required autofocus><button type=\"submit\">Sign in</button></form>"
      "<p class=\"hint\">The key is the one the service was started with, as stored by "
      "<code>rirederud secret</code>.</p>";
  send_page(response, status, page_html("Sign in", nullptr, body));
}

}  // namespace

void show_login(const ConsoleContext& console, const Request& request, Response& response) {
  // A browser that already has a live session skips the form; this lookup also renews the
  // session's idle time.
  if (console.sessions.find(request_cookie(request, session_cookie), std::chrono::steady_clock::now())) {
    return redirect(response, "/console/functions");
  }
  send_login_form(response, 200, "");
}

void sign_in(const ConsoleContext& console, const Request& request, Response& response) {
  auto form_token = form_value(request.body, "csrf").value_or("");
  auto cookie_token = request_cookie(request, login_cookie);
  // An empty cookie is refused outright, so a post that has neither cookie nor field cannot pass
  // as two equal empty strings.
  if (cookie_token.empty() || !same_secret(form_token, cookie_token)) {
    return send_login_form(response, 403, "The sign-in form has expired; please sign in again.");
  }
  auto key = form_value(request.body, "apikey").value_or("");
  // An empty key is refused without asking the store.
  auto account = key.empty() ? std::nullopt : console.store.account_for_key(key);
  if (!account) return send_login_form(response, 401, "That API key belongs to no account of this service.");
  auto cookie = console.sessions.open(*account, std::chrono::steady_clock::now());
  if (!cookie)
    return send_problem(response, nullptr, 500, "cannot open a session: " + cookie.error().message);
  response.set_header("Set-Cookie", console_cookie(session_cookie, *cookie));
  // Added rather than set, so this expiring sign-in cookie goes out beside the new session cookie.
  response.headers.add("Set-Cookie", console_cookie(login_cookie, ""));
  redirect(response, "/console/functions");
}

void sign_out(const ConsoleContext& console, const ConsoleRequest& call, Response& response) {
  // Closing an unknown cookie does nothing, and the browser's cookie is expired either way.
  console.sessions.close(request_cookie(call.request, session_cookie));
  response.set_header("Set-Cookie", console_cookie(session_cookie, ""));
  redirect(response, "/console/login");
}

void send_problem(Response& response, const ConsoleRequest* call, int status, const std::string& message) {
  // With no call, as before a session exists, the page shows no navigation and no sign-out form.
  send_page(
      response, status,
      page_html("Problem", call ? &call->session : nullptr,
                "<h1>Problem</h1><p class=\"problem\" role=\"alert\">" + escape_html(message) + "</p>"));
}

void show_missing_page(const ConsoleContext&, const ConsoleRequest& call, Response& response) {
  send_problem(response, &call, 404, "There is no such page in the console.");
}

}  // namespace rirederud::devservice
