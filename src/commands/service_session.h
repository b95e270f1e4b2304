#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/context.h"
#include "core/result.h"
#include "service/http_client.h"
#include "service/service_call.h"
#include "term/redacted_output.h"

namespace rirederud::commands {

// The one line on standard error for a reply a command does not use: what
// the reply held and, when the service refused the key (401, 403), where the
// key came from and how to replace it. The key itself is never named.
void report_unused_reply(Context& context, long status, const std::string& description);

// For a 401 or 403, "; " and where the refused key came from and how to
// replace it; empty for any other status.
std::string key_refusal_hint(const Context& context, long status);

// What every service command needs: the stored key and one HTTP client for
// the run's calls, and the lines printed when a call goes wrong. While it
// lives, the key is redacted from everything the command prints, so that a
// service that echoes it back cannot put it on the screen or in a CI log.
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
  // `result` decoded from it; otherwise prints why and gives false: the failed
  // exchange, or for a reply of another status the command's `refusal` line
  // and on standard error what the reply held. `refusal` is the line itself,
  // or a function that gives the line for the status.
  template <typename Refusal, typename Record>
  bool fetch(const service::ServiceCall& call, long expected_status, const Refusal& refusal, Record& result) {
    auto reply = service::call_service(*client_, *access_, call, result);
    if (!reply) {
      print_call_failure(reply.error());
      return false;
    }
    if (reply->status != expected_status) {
      if constexpr (std::is_invocable_v<const Refusal&, long>) {
        context_.out << refusal(reply->status);
      } else {
        context_.out << refusal;
      }
      report_unused_reply(context_, reply->status, reply->description);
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
  std::optional<term::RedactedStream> redacted_out_;
  std::optional<term::RedactedStream> redacted_err_;
};

}  // namespace rirederud::commands
