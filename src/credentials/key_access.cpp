/*
 * Finds and reads the key file for a command, printing why and returning nothing on failure. A
 * missing home is reported on the output stream; an unreadable file goes to the error stream with
 * a hint to run the secret command.
 */
#include "credentials/key_access.h"

namespace rirederud::credentials {

std::optional<Config> load_key_file(Context& context) {
  auto location = key_file_location(context);
  if (!location) {
    context.out << "Error getting home directory: " << location.error().message << "\n";
    return std::nullopt;
  }
  auto config = read_key_file(*location);
  if (!config) {
    context.err << context.program_name << ": cannot read the key file " << location->string() << ": "
                << config.error().message << "\n"
                << context.program_name << ": run `" << context.program_name
                << " secret` to store your API key\n";
    return std::nullopt;
  }
  return std::move(*config);
}

}  // namespace rirederud::credentials
