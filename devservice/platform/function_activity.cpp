/*
 * Turns what the gateway reports into what the console shows: each finished call becomes one
 * metering record and one call line in the function's log, and each line an instance wrote is
 * logged unchanged.
 */
#include "devservice/platform/function_activity.h"

#include <cstdio>

namespace rirederud::devservice {

void FunctionActivity::call_finished(const FinishedCall& call) {
  metering_.record({call.function_id, call.size, call.status, call.nanoseconds, call.refused, call.at});
  char duration[32];
  // Formats the duration with one decimal, e.g. 1,234,567 ns gives "1.2 ms".
  std::snprintf(duration, sizeof duration, "%.1f ms", static_cast<double>(call.nanoseconds) / 1e6);
  logs_.add(call.function_id, FunctionLogLine::Kind::call,
            call.method + ' ' + (call.path.empty() ? "/" : call.path) + ' ' + std::to_string(call.status) +
                ' ' + duration + " (" + call.size + ')',
            call.at);
}

void FunctionActivity::function_output(const std::string& function_id, std::string_view line) {
  logs_.add(function_id, FunctionLogLine::Kind::output, line, std::chrono::system_clock::now());
}

}  // namespace rirederud::devservice
