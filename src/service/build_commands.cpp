/*
 * Runs two commands against the bad-builds endpoint: listing the builds the service marked bad,
 * and deleting one of them by id. Each loads the API key from the key file and sends one call
 * through call_service, passing the record to fill and getting back the HTTP status. A failed call
 * is reported through print_call_failure, a status other than 200 only with a fixed line, and both
 * fail the command. The listing prints each build with coloured labels; the clean prints the
 * removed build and its function ids.
 */
#include "service/build_commands.h"

#include "credentials/key_access.h"
#include "service/records/builds.h"
#include "service/service_call.h"
#include "term/color.h"
#include "term/dates.h"

namespace rirederud::service {
namespace {

constexpr const char* bad_builds_path = "/core-service/v1/badbuilds";

// Both colorizers are built once and reused for every build; the error message is shown yellow and
// bold on a black background.
void display_bad_builds(Context& context, const BadBuildResponse& response) {
  const term::Colorizer label(context, {term::sgr::green, term::sgr::bold});
  const term::Colorizer message(context, {term::sgr::yellow, term::sgr::bold, term::sgr::black_background});
  // Each build gets five labelled lines followed by a blank line.
  for (const auto& build : response.bad_builds) {
    context.out << "  " << label("Build Id:") << " " << build.build_id << "\n"
                << "  " << label("Created At:") << " " << term::long_date(build.created_at.text) << "\n"
                << "  " << label("Name:") << " " << build.name << "\n"
                << "  " << label("Function ID:") << " " << build.function_id << "\n"
                << "  " << label("Error Message:") << " " << message(build.error_message) << "\n"
                << "\n";
  }
}

}  // namespace

ExitStatus get_bad_builds(Context& context) {
  auto config = credentials::load_key_file(context);
  if (!config) return ExitStatus::failed;

  HttpClient client(context.env);
  BadBuildResponse listing;
  auto status = call_service(client, context, config->api_key, {"GET", bad_builds_path}, listing);
  if (!status) {
    print_call_failure(context, status.error());
    return ExitStatus::failed;
  }
  if (*status != 200) {
    context.out << "\tAn error happened when attempting to list the bad builds!\n";
    return ExitStatus::failed;
  }
  context.out << "\n\n"
              << term::color_text(context, {term::sgr::bright_red_background, term::sgr::bold}, "Bad Builds:")
              << "\n";
  // An empty listing prints only the heading and the closing "Done!".
  if (!listing.bad_builds.empty()) display_bad_builds(context, listing);
  context.out << "\n\nDone!\n";
  return ExitStatus::ok;
}

ExitStatus clean_bad_builds(Context& context, const CleanBadBuildsOptions& options) {
  auto config = credentials::load_key_file(context);
  if (!config) return ExitStatus::failed;

  HttpClient client(context.env);
  BadBuildCleanResponse cleaned;
  // The same path as the listing, but DELETE, with the build id sent as the "id" parameter.
  auto status = call_service(client, context, config->api_key,
                             {"DELETE", bad_builds_path, {{"id", options.build_id}}}, cleaned);
  if (!status) {
    print_call_failure(context, status.error());
    return ExitStatus::failed;
  }
  if (*status != 200) {
    context.out << "\tAn error happened when attempting to clean the bad build!\n";
    return ExitStatus::failed;
  }
  context.out << "Bad build cleaned successfully:\n"
              << "  Build ID: " << cleaned.build_id << "\n";
  // One line per function id in the reply; none when the list is empty.
  for (const auto& function_id : cleaned.functions) context.out << "  Function ID: " << function_id << "\n";
  context.out << "\nDone!\n";
  return ExitStatus::ok;
}

}  // namespace rirederud::service
