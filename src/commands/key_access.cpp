#include "commands/key_access.h"

#include "commands/report.h"

namespace rirederud::commands {

std::optional<credentials::Config> load_key_file(Context& context) {
  auto location = credentials::key_file_location(context);
  if (!location) {
    context.out << "Error getting home directory: " << location.error().message << "\n";
    return std::nullopt;
  }
  auto config = credentials::read_key_file(*location);
  if (!config) {
    report_error(context, "cannot read the key file " + location->string() + ": " + config.error().message);
    report_error(context, "run `" + context.program_name + " secret` to store your API key");
    return std::nullopt;
  }
  return std::move(*config);
}

}  // namespace rirederud::commands
