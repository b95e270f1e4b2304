/*
 * Ignores its options, prints "Unknown command" on the output stream and returns a failed status.
 */
#include "functionspec/base64_command.h"

namespace rirederud::functionspec {

ExitStatus base64_encode_decode(Context& context, const Base64Options&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::functionspec
