#pragma once

#include "devservice/api/api_context.h"

// The API's calls, one function each; routes.cpp lists them.
namespace rirederud::devservice {

void answer_token(const ApiContext& api, const ApiCall& call, Response& response);
void create_user(const ApiContext& api, const ApiCall& call, Response& response);
void list_users(const ApiContext& api, const ApiCall& call, Response& response);

void list_library(const ApiContext& api, const ApiCall& call, Response& response);
void show_library_item(const ApiContext& api, const ApiCall& call, Response& response);
void check_function_exists(const ApiContext& api, const ApiCall& call, Response& response);
void list_bad_builds(const ApiContext& api, const ApiCall& call, Response& response);
void remove_bad_build(const ApiContext& api, const ApiCall& call, Response& response);

void accept_upload(const ApiContext& api, const ApiCall& call, Response& response);
void report_operation_status(const ApiContext& api, const ApiCall& call, Response& response);

// An internal error reply: the store or the file system failed.
void send_internal_error(Response& response, const Error& error);

}  // namespace rirederud::devservice
