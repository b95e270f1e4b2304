/*
 * Reports any spec request as an unknown command and fails.
 */
#include "functionspec/spec_command.h"

namespace rirederud::functionspec {

ExitStatus generate_spec(Context& context, const SpecOptions&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::functionspec
