#pragma once

#include <string>

#include "devservice/http/message.h"

namespace rirederud::devservice {

// The JSON body of an error reply.
std::string error_body(const std::string& error_id, const std::string& message);

void send_json(Response& response, int status, const std::string& body);
// An error reply: a JSON body with a fresh error id and the message.
void send_error(Response& response, int status, const std::string& message);

}  // namespace rirederud::devservice
