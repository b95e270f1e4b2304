/*
 * Runs the exists command: loads the API key, sends the name as the "name" parameter to the exists
 * endpoint and prints true or false from the decoded answer. A failed call or a status other than
 * 200 fails the command, with a message.
 */
#include "service/exists_command.h"

#include "credentials/key_access.h"
#include "service/records/builds.h"
#include "service/service_call.h"

namespace rirederud::service {

ExitStatus check_if_function_exists(Context& context, const ExistsOptions& options) {
  auto config = credentials::load_key_file(context);
  if (!config) return ExitStatus::failed;

  HttpClient client(context.env);
  ExistsResponse answer;
  auto status = call_service(client, context, config->api_key,
                             {"GET", "/core-service/v1/exists", {{"name", options.name}}}, answer);
  if (!status) {
    print_call_failure(context, status.error());
    return ExitStatus::failed;
  }
  if (*status != 200) {
    context.out << "\tAn error happened when attempting to check the function name!\n";
    return ExitStatus::failed;
  }
  context.out << "Function " << options.name << " exists: " << (answer.exists ? "true" : "false") << "\n";
  return ExitStatus::ok;
}

}  // namespace rirederud::service
