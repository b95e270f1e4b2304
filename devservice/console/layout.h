#pragma once

#include <string>

#include "devservice/console/console_context.h"

namespace rirederud::devservice {

inline constexpr const char* console_root = "/console";
inline constexpr const char* session_cookie = "rirederud_console";
inline constexpr const char* login_cookie = "rirederud_console_login";

// The headers every console answer carries: a strict content policy (only
// the service's own scripts, styles and connections), no framing, no caching.
void add_security_headers(Response& response);
// A whole page: `body` is HTML already escaped where needed. With a session,
// the navigation and the sign-out form are shown.
std::string page_html(const std::string& title, const ConsoleSession* session, const std::string& body);
void send_page(Response& response, int status, const std::string& html);
void redirect(Response& response, const std::string& location);
// The hidden field that carries the session's form token.
std::string csrf_field(const std::string& token);
// A cookie of the console: HttpOnly, SameSite=Strict, Path=/console; an
// empty value expires it.
std::string console_cookie(const std::string& name, const std::string& value);
// The value of one cookie of the request, empty when it has none.
std::string request_cookie(const Request& request, const std::string& name);
std::string function_link(const std::string& name);

}  // namespace rirederud::devservice
