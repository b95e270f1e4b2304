#include "service/build_commands.h"

namespace rirederud::service {

ExitStatus get_bad_builds(Context& context) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

ExitStatus clean_bad_builds(Context& context, const CleanBadBuildsOptions&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::service
