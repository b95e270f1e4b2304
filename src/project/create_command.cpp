/*
 * Answers every create request by printing "Unknown command" and failing, whatever the options.
 */
#include "project/create_command.h"

namespace rirederud::project {

ExitStatus create_project(Context& context, const CreateOptions&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::project
