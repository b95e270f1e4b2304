#include "service/exists_command.h"

namespace rirederud::service {

ExitStatus check_if_function_exists(Context& context, const ExistsOptions&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::service
