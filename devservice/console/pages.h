#pragma once

#include "devservice/console/console_context.h"

// The console's pages and calls, one function each; routes.cpp lists them.
namespace rirederud::devservice {

// Open to everyone.
void show_login(const ConsoleContext& console, const Request& request, Response& response);
void sign_in(const ConsoleContext& console, const Request& request, Response& response);
void send_asset(const ConsoleContext& console, const Request& request, Response& response);

// Signed in only; a form's token is checked before these run.
void sign_out(const ConsoleContext& console, const ConsoleRequest& call, Response& response);
void show_functions(const ConsoleContext& console, const ConsoleRequest& call, Response& response);
void show_function(const ConsoleContext& console, const ConsoleRequest& call, Response& response);
void try_function(const ConsoleContext& console, const ConsoleRequest& call, Response& response);
void send_function_logs(const ConsoleContext& console, const ConsoleRequest& call, Response& response);
void send_function_metering(const ConsoleContext& console, const ConsoleRequest& call, Response& response);
void show_bad_builds(const ConsoleContext& console, const ConsoleRequest& call, Response& response);
void show_profile(const ConsoleContext& console, const ConsoleRequest& call, Response& response);
void show_missing_page(const ConsoleContext& console, const ConsoleRequest& call, Response& response);
void reveal_key(const ConsoleContext& console, const ConsoleRequest& call, Response& response);

// A page saying what went wrong, in the console's frame.
void send_problem(Response& response, const ConsoleRequest* call, int status, const std::string& message);

}  // namespace rirederud::devservice
