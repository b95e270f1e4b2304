#include "service/token_command.h"

namespace rirederud::service {

ExitStatus get_token(Context& context) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::service
