#pragma once

#include <optional>
#include <string>

#include "devservice/console/console_context.h"

namespace rirederud::devservice {

// What a try-it form sent and what came back, shown on the function's page.
struct TryItExchange {
  std::string size;
  std::string method = "GET";
  std::string path;
  std::string query;
  std::string headers;
  std::string body;
  // Filled once the call was made.
  bool sent = false;
  std::string problem;
  int status = 0;
  std::string response_headers;
  std::string response_body;
  double milliseconds = 0;
};

// The function a page names by its name or id, or a problem page sent.
std::optional<FunctionSummary> find_function(const ConsoleContext& console, const ConsoleRequest& call,
                                             Response& response);
void send_function_page(const ConsoleContext& console, const ConsoleRequest& call,
                        const FunctionSummary& function, const TryItExchange& exchange, Response& response);
std::string metering_section(const ConsoleContext& console, const FunctionSummary& function);
std::string state_badge(const std::string& state);

}  // namespace rirederud::devservice
