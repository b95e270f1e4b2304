/*
 * Handles the library command by printing "Unknown command" and returning failure, whatever
 * options it is given.
 */
#include "service/library_command.h"

namespace rirederud::service {

ExitStatus get_library(Context& context, const LibraryOptions&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::service
