/*
 * Runs the token command: loads the key file, asks the service to validate the key, and prints the
 * returned token and its expiry as received. It prints a failure and returns failed if the key
 * file does not load, if the exchange or decoding fails, or if the status is not 200.
 */
#include "service/token_command.h"

#include "credentials/key_access.h"
#include "service/records/token.h"
#include "service/service_call.h"

namespace rirederud::service {

ExitStatus get_token(Context& context) {
  auto config = credentials::load_key_file(context);
  if (!config) return ExitStatus::failed;

  HttpClient client(context.env);
  TokenResponse token;
  auto status = call_service(client, context, config->api_key, {"GET", "/auth-service/v1/validate"}, token);
  if (!status) {
    print_call_failure(context, status.error());
    return ExitStatus::failed;
  }
  // Any status other than 200 fails here, including other 2xx statuses whose body was decoded into
  // token.
  if (*status != 200) {
    context.out << "\tAn error happened when attempting to get token!\n";
    return ExitStatus::failed;
  }
  context.out << "Token details:\n\n"
              << "Token:\n"
              << token.token << "\n\n"
              << "Expiry: " << token.expiry << "\n";
  return ExitStatus::ok;
}

}  // namespace rirederud::service
