/*
 * Runs the console's try-it form. It builds a request from the posted method, size, path, query,
 * headers and body, sends it over HTTP to the service's own address, and records the reply or a
 * problem in a TryItExchange. Once the function is found, every outcome is rendered by
 * send_function_page, so a failed call shows the same page with its problem text.
 */
#include <httplib.h>

#include <algorithm>
#include <array>

#include "devservice/console/function_view.h"
#include "devservice/console/pages.h"

namespace rirederud::devservice {

namespace {

constexpr auto try_it_limit = std::chrono::seconds(90);

// The path and query as typed, with what may not stand in a request line
// (blanks, controls, "#", bytes above ASCII) percent-encoded.
std::string request_target_text(std::string_view text) {
  // Each escaped byte becomes "%" and two upper-case hex digits, so "a b#c" gives "a%20b%23c".
  static constexpr std::string_view hex = "0123456789ABCDEF";
  std::string target;
  for (unsigned char c : text) {
    if (c <= ' ' || c >= 0x7f || c == '#' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      target += '%';
      target += hex[c >> 4];
      target += hex[c & 15];
    } else {
      target += static_cast<char>(c);
    }
  }
  return target;
}

// "Name: value" lines; empty lines are skipped. False on a line without a name.
bool parse_headers(const std::string& text, httplib::Headers& headers, std::string& problem) {
  std::size_t start = 0;
  // The <= reads a last line that has no newline. A trailing newline yields one more empty line,
  // and that line is skipped.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Lines may end in CRLF or in LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    auto colon = line.find(':');
    auto name = line.substr(0, colon);
    // A line fails when it has no colon, starts with a colon, or has a blank in the name. "X Y: z"
    // is refused; "Accept:  text/plain" gives the name "Accept" and the value "text/plain".
    if (colon == std::string::npos || colon == 0 || name.find_first_of(" \t") != std::string::npos) {
      problem = "Each header line reads Name: value; this one does not: " + line;
      return false;
    }
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    headers.emplace(name, value);
  }
  return true;
}

void send_exchange(const ConsoleContext& console, const FunctionSummary& function, TryItExchange& exchange) {
  const SizeRow* size = nullptr;
  for (const auto& candidate : function.sizes) {
    // When two sizes share a name, the last one is used.
    if (candidate.size == exchange.size) size = &candidate;
  }
  if (!size) {
    exchange.problem = "The function has no size called " + exchange.size + ".";
    return;
  }
  // A path typed without a leading slash gets one, so it still forms its own segment after the
  // ids.
  if (!exchange.path.empty() && exchange.path.front() != '/') exchange.path.insert(0, "/");
  httplib::Request request;
  request.method = exchange.method;
  // For example, size id "s1", function id "f9", path "/x y" and query "a=1" give
  // "/s1/f9/x%20y?a=1".
  request.path = "/" + size->function_id + "/" + function.function_id + request_target_text(exchange.path) +
                 (exchange.query.empty() ? "" : "?" + request_target_text(exchange.query));
  if (!parse_headers(exchange.headers, request.headers, exchange.problem)) return;
  request.body = exchange.body;
  // A body sent without a declared type goes as plain text.
  if (!request.body.empty() && !request.has_header("Content-Type")) {
    request.headers.emplace("Content-Type", "text/plain");
  }

  // The call goes the way any caller's goes: over loopback, through the gateway.
  httplib::Client client(console.service_url());
  // The target is already encoded above, so the client must not encode it a second time.
  client.set_url_encode(false);
  client.set_read_timeout(try_it_limit);
  client.set_write_timeout(try_it_limit);
  // The reply body is kept exactly as it arrived, whether compressed or not.
  client.set_decompress(false);
  auto started = std::chrono::steady_clock::now();
  auto reply = client.send(request);
  // The time is recorded even when the call fails.
  exchange.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (!reply) {
    exchange.problem = "The call did not complete: " + httplib::to_string(reply.error()) + ".";
    return;
  }
  // Only a completed call marks the exchange as sent.
  exchange.sent = true;
  exchange.status = reply->status;
  for (const auto& [name, value] : reply->headers) exchange.response_headers += name + ": " + value + "\n";
  exchange.response_body = reply->body;
}

}  // namespace

void try_function(const ConsoleContext& console, const ConsoleRequest& call, Response& response) {
  auto function = find_function(console, call, response);
  // When no function is found, return without rendering the try-it page.
  if (!function) return;
  TryItExchange exchange;
  exchange.size = call.field("size");
  exchange.method = call.field("method");
  exchange.path = call.field("path");
  exchange.query = call.field("query");
  exchange.headers = call.field("headers");
  exchange.body = call.field("body");
  static constexpr std::array<std::string_view, 6> methods{"GET",   "POST",   "PUT",
                                                           "PATCH", "DELETE", "OPTIONS"};
  // Any other method skips the call, but the page is still rendered with the problem.
  if (std::find(methods.begin(), methods.end(), exchange.method) == methods.end()) {
    exchange.problem = "Choose one of the methods offered.";
  } else {
    send_exchange(console, *function, exchange);
  }
  send_function_page(console, call, *function, exchange, response);
}

}  // namespace rirederud::devservice
