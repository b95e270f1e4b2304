/*
 * Shared parts of every console answer: the security headers, the page frame with its navigation
 * and sign-out form, redirects, and the console's cookies, written to and read from raw headers. A
 * page builds its HTML body as a string, wraps it with page_html and sends it with send_page.
 * page_html escapes only the title, so the body must already be escaped. Form values come from the
 * request body only, and console_cookie always adds Path=/console, HttpOnly and SameSite=Strict.
 */
#include "devservice/console/layout.h"

#include "core/ascii_text.h"
#include "devservice/console/html.h"
#include "devservice/http/form.h"

namespace rirederud::devservice {

// A missing field reads as empty, so a caller cannot tell an absent field from an empty one.
std::string ConsoleRequest::field(const std::string& name) const {
  // Only the body: a form value in the address would end up in logs and history.
  return form_value(request.body, name).value_or("");
}

void add_security_headers(Response& response) {
  response.set_header("Content-Security-Policy",
                      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                      "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("X-Frame-Options", "DENY");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_header("Cache-Control", "no-store");
}

std::string csrf_field(const std::string& token) {
  // The token is escaped because it sits inside a quoted attribute.
  return "<input type=\"hidden\" name=\"csrf\" value=\"" + escape_html(token) + "\">";
}

std::string function_link(const std::string& name) {
  // The name is percent-encoded as one segment, so a name holding "/" stays inside this route; "a
  // b" gives "/console/function/a%20b".
  return std::string(console_root) + "/function/" + encode_path_segment(name);
}

std::string page_html(const std::string& title, const ConsoleSession* session, const std::string& body) {
  std::string html =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
      escape_html(title) +
      " · rirederud console</title><link rel=\"stylesheet\" href=\"/console/assets/console.css\">"
      "<script src=\"/console/assets/console.js\" defer></script></head><body><header><a class=\"brand\" "
      "href=\"/console/functions\">rirederud console</a>";
  // The sign-out form posts the session's token, and the signed-in route checks that token before
  // sign_out runs.
  if (session) {
    html +=
        "<nav><a href=\"/console/functions\">Functions</a><a href=\"/console/builds\">Bad builds</a>"
        "<a href=\"/console/profile\">Profile</a></nav><form method=\"post\" action=\"/console/logout\" "
        "class=\"signout\">" +
        csrf_field(session->csrf_token) + "<button type=\"submit\">Sign out</button></form>";
  }
  return html + "</header><main>" + body + "</main></body></html>";
}

void send_page(Response& response, int status, const std::string& html) {
  response.status = status;
  response.set_content(html, "text/html; charset=utf-8");
}

void redirect(Response& response, const std::string& location) {
  // A 303 makes the browser follow with a GET even after a POST, so reloading the next page does
  // not resend the form.
  response.status = 303;
  response.set_header("Location", location);
  response.set_content("", "text/plain");
}

std::string console_cookie(const std::string& name, const std::string& value) {
  // For example, console_cookie("a", "") gives "a=; Path=/console; HttpOnly; SameSite=Strict;
  // Max-Age=0", which tells the browser to drop the cookie.
  return name + "=" + value + "; Path=/console; HttpOnly; SameSite=Strict" +
         (value.empty() ? "; Max-Age=0" : "");
}

std::string request_cookie(const Request& request, const std::string& name) {
  // Scans every Cookie header, split on ";" with leading blanks trimmed, and the first pair whose
  // name matches exactly wins. With "x=1; rirederud_console=ab" and the session cookie's name the
  // result is "ab". A pair without "=" is skipped.
  for (const auto& field : request.headers) {
    if (!equal_ignoring_ascii_case(field.name, "Cookie")) continue;
    std::string_view header = field.value;
    while (!header.empty()) {
      auto end = header.find(';');
      auto pair = header.substr(0, end);
      // After the last pair the rest becomes empty, which ends the loop.
      header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      auto equals = pair.find('=');
      if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
        return std::string(pair.substr(equals + 1));
      }
    }
  }
  // An absent cookie and a cookie with an empty value both give an empty string.
  return "";
}

}  // namespace rirederud::devservice
