#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "json/record.h"
#include "service/http_client.h"
#include "service/records/api.h"

namespace rirederud::service {

// What every call to the service needs to know of the run: where the service
// is and the key that opens it.
struct ServiceAccess {
  std::string api_base_url;
  std::string api_key;
};

// One call to the service: the path is appended to the API base address.
struct ServiceCall {
  using Query = std::vector<std::pair<std::string, std::string>>;

  ServiceCall(std::string method_word, std::string_view service_path, Query parameters = {},
              RequestBody request_body = {})
      : method(std::move(method_word)),
        path(service_path),
        query(std::move(parameters)),
        body(std::move(request_body)) {}

  std::string method;
  std::string path;
  Query query;
  RequestBody body;
};

// A JSON record as a request body: "application/json; charset=utf-8".
StringBody json_body(std::string json);

// The full address of the call: base, path, and "?" with the encoded query.
std::string call_address(const std::string& api_base_url, const ServiceCall& call);

// The request for a call, with the key header attached. Every request to the
// service is built here, so that the key travels in one way only.
Request service_request(const ServiceAccess& access, ServiceCall call);

// Sends the call. The reply comes back whatever its status; a failure is a
// failed exchange.
Result<Response> send_call(HttpClient& client, const ServiceAccess& access, const ServiceCall& call);

// Whether a reply of this status is decoded into the result record.
inline bool carries_result(long status) { return status >= 200 && status <= 299 && status != 204; }

// What a reply that could not be decoded held: its status, its content type
// and the start of its body, blanks folded and cut after about 100 bytes
// ("the service answered 413 (text/html): \"<html> <head>...\""). The text
// is raw; it is escaped where it is printed.
std::string undecodable_reply_detail(const Response& response);

namespace detail {

// Runs `decode` on a reply whose content type may be JSON. XML replies are not
// understood and fail like any other undecodable body. A failure's message
// says why the body did not decode; its detail says what arrived instead.
template <typename Decode>
Status decode_by_type(const Response& response, Decode decode) {
  if (response.content_type.find("xml") != std::string::npos &&
      response.content_type.find("json") == std::string::npos) {
    return Error{"cannot decode a reply of type " + response.content_type,
                 undecodable_reply_detail(response)};
  }
  auto decoded = decode();
  if (!decoded) return Error{decoded.error().message, undecodable_reply_detail(response)};
  return {};
}

}  // namespace detail

// Decodes a reply body by its content type into a fresh record.
template <typename Record>
Result<Record> decode_reply(const Response& response) {
  Record result{};
  auto decoded = detail::decode_by_type(response, [&] { return json::decode_into(response.body, result); });
  if (!decoded) return decoded.error();
  return result;
}

// The status of the reply, with `result` filled from the body when the status
// calls for it; `result` is expected fresh, as fields the body leaves out keep
// what it holds. A body that does not decode fails the call even though a
// status arrived.
template <typename Record>
Result<long> call_service(HttpClient& client, const ServiceAccess& access, const ServiceCall& call,
                          Record& result) {
  auto response = send_call(client, access, call);
  if (!response) return response.error();
  if (carries_result(response->status)) {
    Response& reply = *response;
    auto decoded = detail::decode_by_type(reply, [&] { return json::decode_in_place(reply.body, result); });
    if (!decoded) return decoded.error();
  }
  return response->status;
}

}  // namespace rirederud::service
