/*
 * Writes error lines to standard error, prefixed with the program name, after flushing standard
 * output; a detail line is added only when it is non-empty.
 */
#include "commands/report.h"

#include "term/escaped_text.h"

namespace rirederud::commands {

void report_error(Context& context, std::string_view message) {
  context.out.flush();
  context.err << context.program_name << ": " << message << '\n';
}

void report_detail(Context& context, const Error& error) {
  if (!error.detail.empty()) report_error(context, term::escape_controls(error.detail));
}

}  // namespace rirederud::commands
