#include "service/deploy_command.h"

namespace rirederud::service {

ExitStatus deploy_function(Context& context, const DeployOptions&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::service
