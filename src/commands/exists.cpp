/*
 * Asks the service whether a function name exists and prints the answer as true or false.
 */
#include "commands/exists.h"

#include "commands/service_session.h"
#include "service/records/builds.h"

namespace rirederud::commands {

ExitStatus check_if_function_exists(Context& context, const ExistsOptions& options) {
  ServiceSession session(context);
  if (!session) return ExitStatus::failed;
  service::ExistsResponse answer;
  // The name goes as the "name" query pair. A false answer is still success; only a failed fetch
  // fails the command.
  if (!session.fetch({"GET", api::exists_path, {{"name", options.name}}}, 200,
                     "\tAn error happened when attempting to check the function name!\n", answer)) {
    return ExitStatus::failed;
  }
  context.out << "Function " << options.name << " exists: " << (answer.exists ? "true" : "false") << "\n";
  return ExitStatus::ok;
}

}  // namespace rirederud::commands
