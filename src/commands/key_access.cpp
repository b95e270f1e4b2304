/*
 * Finds the API key for commands. It comes from the environment variable when that is non-empty,
 * and otherwise from a key file located from HOME and the working directory. Each failure is
 * reported and yields no key.
 */
#include "commands/key_access.h"

#include <algorithm>

#include "commands/report.h"

namespace rirederud::commands {
namespace {

// Treats bytes below 0x20 and DEL as control characters. The unsigned cast lets bytes from 0x80
// up, such as UTF-8 sequences, pass.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

std::optional<credentials::Config> key_from_environment(Context& context, std::string key) {
  // A line break would end the header that carries the key and start another.
  if (std::ranges::any_of(key, is_control)) {
    report_error(context, std::string(api_key_variable) +
                              " holds a control character (a line break?); a key cannot carry one");
    return std::nullopt;
  }
  // On this path no file is read; the second field marks the key as taken from the environment.
  return credentials::Config{std::move(key), credentials::key_file_env_value};
}

}  // namespace

std::optional<credentials::Config> load_key_file(Context& context) {
  // A variable that is set but empty falls through to the key file.
  if (auto key = context.env.value_or_empty(api_key_variable); !key.empty()) {
    return key_from_environment(context, std::move(key));
  }
  auto location =
      credentials::key_file_location(context.env.value_or_empty("HOME"), context.working_directory);
  if (!location) {
    context.out << "Error getting home directory: " << location.error().message << "\n";
    return std::nullopt;
  }
  auto config = credentials::read_key_file(*location);
  if (!config) {
    // First names the file and the read error, then says how to store a key or set the variable
    // instead.
    report_error(context, "cannot read the key file " + location->string() + ": " + config.error().message);
    report_error(context, "run `" + context.program_name + " secret` to store your API key, or set " +
                              api_key_variable);
    return std::nullopt;
  }
  return std::move(*config);
}

}  // namespace rirederud::commands
