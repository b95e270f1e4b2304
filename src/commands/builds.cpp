/*
 * Lists and cleans failed builds through the service. Each command opens a ServiceSession and
 * stops if it did not come up. It then fetches one reply, expecting status 200, into a response
 * record and prints the record's fields. Service text goes through escape_controls first, so
 * control bytes reach the terminal only in visible form.
 */
#include "commands/builds.h"

#include "commands/service_session.h"
#include "service/records/builds.h"
#include "term/color.h"
#include "term/dates.h"
#include "term/escaped_text.h"

namespace rirederud::commands {
namespace {

// Service text as printed: controls made visible, line breaks kept.
std::string shown(std::string_view text) { return term::escape_controls(text, "\n"); }

// Prints one block per bad build, with bold green labels and a highlighted error message; a blank
// line follows each build.
void display_bad_builds(Context& context, const service::BadBuildResponse& response) {
  const term::Colorizer label(context, {term::sgr::green, term::sgr::bold});
  const term::Colorizer message(context, {term::sgr::yellow, term::sgr::bold, term::sgr::black_background});
  for (const auto& build : response.bad_builds) {
    context.out << "  " << label("Build Id:") << " " << shown(build.build_id) << "\n"
                << "  " << label("Created At:") << " " << shown(term::long_date(build.created_at.text))
                << "\n"
                << "  " << label("Name:") << " " << shown(build.name) << "\n"
                << "  " << label("Function ID:") << " " << shown(build.function_id) << "\n"
                << "  " << label("Error Message:") << " " << message(shown(build.error_message)) << "\n"
                << "\n";
  }
}

}  // namespace

ExitStatus get_bad_builds(Context& context) {
  ServiceSession session(context);
  if (!session) return ExitStatus::failed;
  service::BadBuildResponse listing;
  // The quoted text is handed to fetch as the failure message, and this code prints nothing more
  // when the fetch fails.
  if (!session.fetch({"GET", api::bad_builds_path}, 200,
                     "\tAn error happened when attempting to list the bad builds!\n", listing)) {
    return ExitStatus::failed;
  }
  context.out << "\n\n"
              << term::color_text(context, {term::sgr::bright_red_background, term::sgr::bold}, "Bad Builds:")
              << "\n";
  // The heading and the closing "Done!" are printed even when the list is empty.
  if (!listing.bad_builds.empty()) display_bad_builds(context, listing);
  context.out << "\n\nDone!\n";
  return ExitStatus::ok;
}

ExitStatus clean_bad_builds(Context& context, const CleanBadBuildsOptions& options) {
  ServiceSession session(context);
  if (!session) return ExitStatus::failed;
  service::BadBuildCleanResponse cleaned;
  // The build to clean is sent as the "id" query pair of a DELETE on the same path the listing
  // uses.
  if (!session.fetch({"DELETE", api::bad_builds_path, {{"id", options.build_id}}}, 200,
                     "\tAn error happened when attempting to clean the bad build!\n", cleaned)) {
    return ExitStatus::failed;
  }
  context.out << "Bad build cleaned successfully:\n"
              << "  Build ID: " << shown(cleaned.build_id) << "\n";
  // Prints one line for each function id the service lists in its clean reply.
  for (const auto& function_id : cleaned.functions)
    context.out << "  Function ID: " << shown(function_id) << "\n";
  context.out << "\nDone!\n";
  return ExitStatus::ok;
}

}  // namespace rirederud::commands
