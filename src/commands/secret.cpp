/*
 * Asks for the secret key at the terminal without echo, rejects keys shorter than fifteen
 * characters, and writes the key to the key file, whose place comes from HOME and the working
 * directory. Each failure prints a message and returns failed. A failed read also explains on
 * standard error how to give the key through the environment, but only when standard input is not
 * a terminal.
 */
#include "commands/secret.h"

#include <unistd.h>

#include "commands/report.h"
#include "credentials/hidden_line.h"
#include "credentials/key_file.h"

namespace rirederud::commands {

using credentials::Config;

namespace {
constexpr std::size_t shortest_key = 15;
}

ExitStatus get_api_key(Context& context) {
  context.out << "Enter (or paste from your UI Profile page) your secret key: " << std::flush;
  auto line = credentials::read_hidden_line(context.stdin_fd);
  if (!line) {
    context.out << "\nError reading password: " << line.error().message << "\n";
    // The hint goes out only when standard input is not a terminal; at a terminal the read error
    // alone is shown.
    if (::isatty(context.stdin_fd) != 1) {
      report_error(context,
                   "secret reads the key from a terminal, without echo; in scripts and CI set "
                   "RIREDERUD_API_KEY to the key instead");
    }
    return ExitStatus::failed;
  }
  if (line->size() < shortest_key) {
    context.out << "\nSecret key too short, are you sure you entered the correct key?\n";
    return ExitStatus::failed;
  }
  context.out << "\nSecret entered successfully, writing to .rirederud file.\n";

  auto location =
      credentials::key_file_location(context.env.value_or_empty("HOME"), context.working_directory);
  if (!location) {
    context.out << "Error getting home directory: " << location.error().message << "\n";
    return ExitStatus::failed;
  }
  if (auto written =
          credentials::write_key_file(*location, Config{std::move(*line), credentials::key_file_env_value});
      !written) {
    report_error(context, "cannot write the key file " + location->string() + ": " + written.error().message);
    return ExitStatus::failed;
  }
  context.out << "\tSecret Key written to file .rirederud\n";
  return ExitStatus::ok;
}

}  // namespace rirederud::commands
