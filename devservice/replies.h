#pragma once

#include <string>

namespace httplib {
struct Response;
}

namespace rirederud::devservice {

void send_json(httplib::Response& response, int status, const std::string& body);
// An error reply: a JSON body with a fresh error id and the message.
void send_error(httplib::Response& response, int status, const std::string& message);

}  // namespace rirederud::devservice
