/*
 * Handles the zip command only by printing "Unknown command" and failing; the options are never
 * read.
 */
#include "project/zip_command.h"

namespace rirederud::project {

ExitStatus zip_project_and_deploy(Context& context, const ZipOptions&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::project
