#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/result.h"
#include "service/http_client.h"
#include "service/service_call.h"

namespace rirederud::commands {

// What every service command needs: the stored key and one HTTP client for
// the run's calls, and the lines printed when a call goes wrong.
class ServiceSession {
 public:
  // Loads the key file, reporting when it cannot be read.
  explicit ServiceSession(Context& context);
  ServiceSession(const ServiceSession&) = delete;
  ServiceSession& operator=(const ServiceSession&) = delete;

  // Whether the key was loaded; nothing else may be used otherwise.
  explicit operator bool() const { return access_.has_value(); }
  const service::ServiceAccess& access() const { return *access_; }
  service::HttpClient& client() { return *client_; }

  // Sends the call. True when the reply has the expected status, with
  // `result` decoded from it; otherwise prints why (the failed exchange, or
  // `refusal` for a reply of another status) and gives false.
  template <typename Record>
  bool fetch(const service::ServiceCall& call, long expected_status, std::string_view refusal,
             Record& result) {
    auto status = service::call_service(*client_, *access_, call, result);
    if (!status) {
      print_call_failure(status.error());
      return false;
    }
    if (*status != expected_status) {
      context_.out << refusal;
      return false;
    }
    return true;
  }

  // The line every service command prints when its call fails, and on
  // standard error what the reply held when it could not be decoded.
  void print_call_failure(const Error& error);

 private:
  Context& context_;
  std::optional<service::ServiceAccess> access_;
  std::optional<service::HttpClient> client_;
};

}  // namespace rirederud::commands
