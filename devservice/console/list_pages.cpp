/*
 * Renders the two signed-in list pages: the account's deployed functions as a table, and its
 * failed builds as articles. Both read from the store for the session's account. When the read
 * fails they answer with a 500 problem page, and when the list is empty they show a hint with a
 * command. Each text field taken from the store is escaped before it enters the HTML.
 */
#include "devservice/console/html.h"
#include "devservice/console/layout.h"
#include "devservice/console/pages.h"

namespace rirederud::devservice {

std::string state_badge(const std::string& state) {
  // The state is escaped for its use in the class name as well, so the state "ready" yields the
  // class "state state-ready".
  return "<span class=\"state state-" + escape_html(state) + "\">" + escape_html(state) + "</span>";
}

void show_functions(const ConsoleContext& console, const ConsoleRequest& call, Response& response) {
  auto functions = console.store.account_functions(call.session.account);
  if (!functions)
    return send_problem(response, &call, 500, "cannot read the functions: " + functions.error().message);
  // One clock reading serves every row, so each function's metering series ends at the same
  // instant.
  auto now = console.clock();
  std::string body = "<h1>Functions</h1>";
  if (functions->empty()) {
    body += "<p>No function is deployed yet. Deploy one with <code>rirederud zip -s DIR -d -w</code>.</p>";
  } else {
    body +=
        "<table class=\"list\"><thead><tr><th>Function</th><th>Status</th><th>Current version</th>"
        "<th>Sizes</th><th>Calls, last hour</th><th>Last call</th></tr></thead><tbody>";
    for (const auto& function : *functions) {
      // This function's series supplies both the call count and the last-call time of its row.
      auto metering = console.activity.metering().series(function.function_id, now, 60);
      std::string sizes;
      // Sizes are joined with ", " and no separator comes before the first.
      for (const auto& size : function.sizes) sizes += (sizes.empty() ? "" : ", ") + escape_html(size.size);
      // Examples: serving 3 with latest 4 shows "3 (latest 4)"; serving 0 with latest 2 shows
      // "none (latest 2)"; equal versions show just the number.
      std::string current = function.serving_version > 0 ? std::to_string(function.serving_version) : "none";
      if (function.latest_version != function.serving_version) {
        current += " (latest " + std::to_string(function.latest_version) + ")";
      }
      // The link is escaped again after percent-encoding because it stands in a quoted attribute.
      body += "<tr><td><a href=\"" + escape_html(function_link(function.name)) + "\">" +
              escape_html(function.name) + "</a></td><td>" + state_badge(function.state) + "</td><td>" +
              current + "</td><td>" + sizes + "</td><td class=\"number\">" +
              std::to_string(metering.total.calls) + "</td><td>" + display_time(metering.last_call) +
              "</td></tr>";
    }
    body += "</tbody></table>";
  }
  send_page(response, 200, page_html("Functions", &call.session, body));
}

void show_bad_builds(const ConsoleContext& console, const ConsoleRequest& call, Response& response) {
  auto builds = console.store.bad_builds(call.session.account);
  if (!builds)
    return send_problem(response, &call, 500, "cannot read the bad builds: " + builds.error().message);
  std::string body = "<h1>Bad builds</h1>";
  if (builds->empty()) {
    body += "<p>No bad builds.</p>";
  } else {
    body += "<p>Remove one with <code>rirederud builds clean -b BUILD_ID</code>.</p>";
    // Builds are listed in the reverse of the order the store returns them.
    for (auto build = builds->rbegin(); build != builds->rend(); ++build) {
      body += "<article class=\"build\"><h2>" + escape_html(build->name) + " <small>" +
              escape_html(build->build_id) + "</small></h2><p>" + escape_html(build->created_at) +
              " · function " + escape_html(build->function_id) + "</p><pre class=\"output\">" +
              escape_html(build->error_message) + "</pre></article>";
    }
  }
  send_page(response, 200, page_html("Bad builds", &call.session, body));
}

}  // namespace rirederud::devservice
