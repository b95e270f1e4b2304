/*
 * Fills httplib responses with JSON bodies; each error reply gets a fresh "err-" id built from
 * random_hex(12).
 */
#include "devservice/replies.h"

#include <httplib.h>

#include "devservice/store.h"
#include "devservice/wire.h"

namespace rirederud::devservice {

void send_json(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, "application/json; charset=utf-8");
}

void send_error(httplib::Response& response, int status, const std::string& message) {
  send_json(response, status, error_body("err-" + random_hex(12), message));
}

}  // namespace rirederud::devservice
