/*
 * Builds every request to the service and describes replies that could not be decoded.
 * service_request joins the base address, path and encoded query, then adds the key header and the
 * call's body; send_call gives that request to the HTTP client. undecodable_reply_detail quotes a
 * reply's status, content type and the start of its body, with runs of blanks folded into one
 * space.
 */
#include "service/service_call.h"

#include <cstddef>

namespace rirederud::service {
namespace {

// The limit counts bytes after folding, so a run of blanks uses one byte of it.
constexpr std::size_t shown_body_bytes = 100;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The body's first `limit` bytes with every run of blanks as one space, so
// that an HTML page shows its words rather than its indentation. A cut never
// splits a UTF-8 character; `cut` tells whether anything was left out.
std::string start_of_body(std::string_view body, std::size_t limit, bool& cut) {
  std::string start;
  std::size_t at = 0;
  // Stops once the output holds `limit` bytes, so `at` ends on the first body byte not copied.
  for (; at < body.size() && start.size() < limit; ++at) {
    if (!is_blank(body[at])) {
      start += body[at];
    } else if (!start.empty() && start.back() != ' ') {
      start += ' ';
    }
  }
  // If the next unread byte continues a UTF-8 character, the bytes last copied are that
  // character's start, so they are dropped. With limit 3 and body "ab" plus a three-byte
  // character, the loop copies a, b and the lead byte; this step pops the lead byte and leaves
  // "ab".
  while (at < body.size() && is_continuation_byte(body[at]) && !start.empty() && !is_blank(start.back())) {
    start.pop_back();
    --at;
  }
  while (at < body.size() && is_blank(body[at])) ++at;
  cut = at < body.size();
  // A folded space at the end is dropped.
  if (!start.empty() && start.back() == ' ') start.pop_back();
  return start;
}

}  // namespace

std::string undecodable_reply_detail(const Response& response) {
  std::string detail = "the service answered " + std::to_string(response.status) + " (" +
                       (response.content_type.empty() ? "no content type" : response.content_type) + ")";
  bool cut = false;
  std::string start = start_of_body(response.body, shown_body_bytes, cut);
  // A body of only blanks also folds to nothing and is reported as empty.
  if (start.empty()) return detail + " with an empty body";
  return detail + ": \"" + start + (cut ? "...\"" : "\"");
}

std::string call_address(const std::string& api_base_url, const ServiceCall& call) {
  std::string address = api_base_url + call.path;
  // The "?" is added only when there is a query, so a call without one ends at its path.
  if (!call.query.empty()) address += "?" + encode_query(call.query);
  return address;
}

StringBody json_body(std::string json) {
  return StringBody{"application/json; charset=utf-8", std::move(json)};
}

Request service_request(const ServiceAccess& access, ServiceCall call) {
  Request request;
  request.method = std::move(call.method);
  request.url = call_address(access.api_base_url, call);
  request.headers.push_back({std::string(api::key_header), access.api_key});
  request.body = std::move(call.body);
  return request;
}

Result<Response> send_call(HttpClient& client, const ServiceAccess& access, const ServiceCall& call) {
  return client.send(service_request(access, call));
}

}  // namespace rirederud::service
