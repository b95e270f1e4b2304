/*
 * Drives one run. run resolves the service addresses from build settings and environment and
 * stores them in the context before print_banner, so the banner shows any override. It then parses
 * the arguments against command_table and hands the chosen command to dispatch, which checks its
 * needs and calls its handler.
 */
#include "cli/run.h"

#include <exception>

#include "cli/commands.h"
#include "cli/parser.h"
#include "cli/service_addresses.h"
#include "commands/report.h"
#include "core/version.h"
#include "term/color.h"

namespace rirederud::cli {
namespace {

// The console is shown with the plain web scheme.
std::string banner_address(const std::string& console_base_url) {
  constexpr std::string_view encrypted = "https://";
  if (console_base_url.starts_with(encrypted)) return "http://" + console_base_url.substr(encrypted.size());
  return console_base_url;
}

ExitStatus dispatch(Context& context, const ActiveCommand& chosen) {
  if (!chosen.command->handler) {
    context.out << "Unknown command\n";
    return ExitStatus::failed;
  }
  // A need tied to an option is checked only when that option was given; needs are provided in
  // order, and the first failure ends the run before the handler is called.
  for (const Need& need : chosen.command->needs) {
    if (need.only_with_option && !chosen.values[*need.only_with_option].given) continue;
    if (auto provided = capability::provide(need.capability); !provided) {
      commands::report_error(context, provided.error().message);
      return ExitStatus::failed;
    }
  }
  try {
    return chosen.command->handler(context, chosen.values);
  } catch (const std::exception& failure) {
    // Handlers report their own failures; this only keeps a stray exception
    // from ending the process without a word.
    commands::report_error(context, failure.what());
    return ExitStatus::failed;
  }
}

}  // namespace

void print_banner(Context& context) {
  term::print_color_line(context, term::sgr::yellow,
                         "\nRiredEruD CLI v" + std::string(version) + " - " +
                             banner_address(context.build.console_base_url) + " \n\n");
  if (context.build.api_base_url.find("localhost") != std::string::npos) {
    term::print_color_line(context, term::sgr::cyan, "Running in development mode");
  }
}

ExitStatus run(Context& context, const std::vector<std::string>& arguments) {
  auto addresses = addresses_for_run(context.build, context.env);
  if (!addresses) {
    commands::report_error(context, addresses.error().message);
    return ExitStatus::failed;
  }
  context.build = std::move(*addresses);
  print_banner(context);
  ParseOutcome outcome =
      parse_command_line({&command_table(), context.program_name, context.terminal.width, arguments});
  switch (outcome.kind) {
    case ParseKind::help_requested:
      context.out << outcome.text << "\n";
      return ExitStatus::failed;
    case ParseKind::refused:
      // Flushing out first keeps the banner ahead of the refusal when both streams reach one
      // console.
      context.out.flush();
      context.err << outcome.text << "\n";
      return ExitStatus::failed;
    case ParseKind::parsed:
      break;
  }
  return dispatch(context, outcome.chain.back());
}

}  // namespace rirederud::cli
