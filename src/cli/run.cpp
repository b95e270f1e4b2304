#include "cli/run.h"

namespace rirederud::cli {

ExitStatus run(Context& context, const std::vector<std::string>&) {
  context.out << "Unknown command\n";
  return ExitStatus::failed;
}

}  // namespace rirederud::cli
