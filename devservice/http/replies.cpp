#include "devservice/http/replies.h"

#include "core/random.h"
#include "json/record.h"
#include "service/records/deploy.h"

namespace rirederud::devservice {

std::string error_body(const std::string& error_id, const std::string& message) {
  return json::encode(service::ErrorDetails{error_id, message});
}

void send_json(Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_content(body, "application/json; charset=utf-8");
}

void send_error(Response& response, int status, const std::string& message) {
  // An error reply goes out even when no random id can be had.
  auto id = random_hex(6);
  send_json(response, status, error_body("err-" + (id ? *id : std::string("000000000000")), message));
}

}  // namespace rirederud::devservice
