/*
 * Reports "Unknown command" on the output stream and returns a failed status.
 */
#include "credentials/secret_command.h"

namespace rirederud::credentials {

ExitStatus get_api_key(Context& context) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::credentials
