#include "commands/report.h"

namespace rirederud::commands {

void report_error(Context& context, std::string_view message) {
  context.out.flush();
  context.err << context.program_name << ": " << message << '\n';
}

}  // namespace rirederud::commands
