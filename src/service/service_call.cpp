#include "service/service_call.h"

namespace rirederud::service {

std::string call_address(const std::string& api_base_url, const ServiceCall& call) {
  std::string address = api_base_url + call.path;
  if (!call.query.empty()) address += "?" + encode_query(call.query);
  return address;
}

Result<Response> send_call(HttpClient& client, const Context& context, const std::string& api_key,
                           const ServiceCall& call) {
  Request request;
  request.method = call.method;
  request.url = call_address(context.build.api_base_url, call);
  request.headers.push_back({std::string(api::key_header), api_key});
  if (call.json_body) request.body = StringBody{"application/json; charset=utf-8", *call.json_body};
  return client.send(request);
}

}  // namespace rirederud::service
